// How a Value travels in a VARIANT, one way and the other: shared by the
// IDispatch client and the stand-in's COM server, so that both ends of a call
// agree. Windows only.
//
// Numbers, texts (UTF-8 here, BSTRs there), booleans, objects and
// one-dimensional arrays cross. An array becomes a SAFEARRAY of VT_VARIANT,
// the only array Visual Basic Script reads; in an array of numbers only,
// such as mass fractions, each is a VT_R8. A SAFEARRAY of any lower bound and
// element type is read, and numbers only (a SAFEARRAY of VT_R8, as a
// simulator may give mass fractions, or of VARIANTs each a VT_R8) become an
// array kept as plain numbers (Value::numbers).
#pragma once

#include "base/win32.hpp"

#include <oaidl.h>
#include <wrl/client.h>

#include <functional>
#include <string_view>

#include "automation/object.hpp"
#include "base/export.h"

namespace caselift::automation {

// A VARIANT that is cleared however the scope is left.
struct CASELIFT_API VariantHolder {
    VARIANT v;
    VariantHolder() noexcept { VariantInit(&v); }
    ~VariantHolder() { VariantClear(&v); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
};

// How an object found in a VARIANT becomes a handle: the handle takes over
// the reference that comes with `dispatch`.
class CASELIFT_API ObjectImport {
public:
    virtual Object adopt(Microsoft::WRL::ComPtr<IDispatch> dispatch) const = 0;

protected:
    ~ObjectImport() = default;
};

// A VARIANT as a Value. Objects (IDispatch, or IUnknown that offers it)
// become handles through `import`; without one, as com_wrap makes them.
// Fails with caselift::Error on anything Value has no kind for.
CASELIFT_API Value from_variant(const VARIANT& variant);
CASELIFT_API Value from_variant(const VARIANT& variant, const ObjectImport& import);

// How a Value that holds an object not made by com_wrap travels: the
// function returns an IDispatch with a reference for the VARIANT.
using NativeObjectExport = std::function<IDispatch*(const Object&)>;

// Writes `value` into `out` (which must be empty: VT_EMPTY). The caller owns
// `out` and clears it with VariantClear.
CASELIFT_API void to_variant(const Value& value, VARIANT& out, const NativeObjectExport& native = {});

// A new BSTR with the text, for the caller to free.
CASELIFT_API BSTR make_bstr(std::string_view utf8);

}  // namespace caselift::automation
