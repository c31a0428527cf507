// QueryInterface for the COM objects this program implements itself (the
// client's message filter; the stand-in server's adapters, enumerator, type,
// class factory and message filter), each of which is one interface besides
// IUnknown. Windows only.
#pragma once

#include "base/win32.hpp"

#include <objbase.h>

namespace caselift::automation {

// `self` for IUnknown and `iid`, with a reference added; E_NOINTERFACE else.
template <class Interface>
HRESULT query_one(Interface* self, REFIID iid, REFIID riid, void** out) noexcept {
    if (out == nullptr) return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, iid)) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    self->AddRef();
    *out = self;
    return S_OK;
}

}  // namespace caselift::automation
