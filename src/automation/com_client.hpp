// Windows COM automation client (compiled only on Windows): objects obtained
// by ProgID through CLSIDFromProgID + CoCreateInstance, reached through
// IDispatch (GetIDsOfNames/Invoke). A server in another process that is busy
// is waited for within a bound, and one that has gone fails the call with
// ServerUnavailable; member ids are asked once per object type where the
// object reports its type, else once per object.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "automation/object.hpp"

namespace caselift::automation {

// Obtains the application object registered under `progid`; makes sure the
// calling thread is initialised for COM (an apartment already set up by the
// caller, such as Qt's GUI thread, is accepted as it is).
Object com_create_object(std::string_view progid);

}  // namespace caselift::automation

#ifdef _WIN32
// The conversions below are shared with the in-process server that exposes
// automation objects through IDispatch, so that both directions of a call
// agree on how a Value travels in a VARIANT.
struct IDispatch;
struct tagVARIANT;

namespace caselift::automation {

// Initialises COM for the calling thread once (single-threaded apartment).
// A thread that is already initialised, in either apartment model, is
// accepted as it is. The thread stays initialised for its lifetime.
void com_ensure_apartment();

// How long, in all, a call that a busy server rejects is retried before it
// fails with caselift::automation::ServerUnavailable: 60 s unless changed
// (tests shorten it). Applies to every thread.
void com_set_busy_limit(std::chrono::milliseconds limit) noexcept;
std::chrono::milliseconds com_busy_limit() noexcept;

// An object handle over `dispatch`; the handle holds its own reference.
Object com_wrap(IDispatch* dispatch);

// The interface behind a handle made by com_wrap (or returned from a COM
// call), or nullptr for any other object. Adds no reference.
IDispatch* com_dispatch_of(const Object& object) noexcept;

// UTF-8 <-> UTF-16.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// "<the system's text for hr> (0x8007000E)", or "код ошибки 0x8007000E"
// when the system has no text for it.
std::string hresult_text(long hr);

// A VARIANT as a Value: numbers, texts, booleans, objects (IDispatch, or
// IUnknown that offers it) and one-dimensional SAFEARRAYs of any lower bound
// and element type. Fails with caselift::Error on anything else.
Value from_variant(const tagVARIANT& variant);

// How a Value that holds an object not made by com_wrap travels: the
// function returns an IDispatch with a reference for the VARIANT.
using NativeObjectExport = std::function<IDispatch*(const Object&)>;

// Writes `value` into `out` (which must be empty: VT_EMPTY). Arrays become
// SAFEARRAYs of VT_R8 when every element is a number, of VT_VARIANT
// otherwise. The caller owns `out` and clears it with VariantClear.
void to_variant(const Value& value, tagVARIANT& out, const NativeObjectExport& native = {});

}  // namespace caselift::automation
#endif
