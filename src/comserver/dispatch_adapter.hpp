// Any automation object (caselift::automation::Dispatch) exposed through
// IDispatch, so that a COM client reaches it through Windows' own COM
// machinery.
//
// Member names get DISPIDs on first request, matched without letter case, the
// same DISPID for the same name on every object; whether the member exists is
// the object's answer when it is invoked. A failure of the object reaches the
// client as DISP_E_EXCEPTION with the failure's text in EXCEPINFO.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include "automation/object.hpp"

namespace caselift::comserver {

// A new IDispatch (one reference, owned by the caller) over `object`.
IDispatch* expose(automation::Object object);

// The adapters and enumerators alive in this module.
long live_objects() noexcept;

} // namespace caselift::comserver
