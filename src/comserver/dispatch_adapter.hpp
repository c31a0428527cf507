// Any automation object (caselift::automation::Dispatch) exposed through
// IDispatch, so that a COM client reaches it through Windows' own COM
// machinery.
//
// Member names get DISPIDs on first request, matched without letter case, the
// same DISPID for the same name on every object; whether the member exists,
// and whether it is a property or a method, is the object's answer
// (Dispatch::member_kind) when it is invoked. Calls are answered as a
// typelib-driven automation server answers them: a member the object lacks
// is DISP_E_MEMBERNOTFOUND; a read with DISPATCH_METHOD and
// DISPATCH_PROPERTYGET both set (Visual Basic's) reads a property and calls a
// method; a read with arguments (Item) is the object's call whichever flag it
// has; arguments passed by reference are taken by their value; DISPID_NEWENUM
// gives an IEnumVARIANT over the object's elements. A failure of the object
// reaches the client as DISP_E_EXCEPTION with the failure's text in
// EXCEPINFO. Every adapter reports one type information object, so that a
// client may resolve each name once for all of them.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <cstdint>

#include "automation/object.hpp"

namespace caselift::comserver {

// A new IDispatch (one reference, owned by the caller) over `object`.
IDispatch* expose(automation::Object object);

// The adapters and enumerators alive in this module.
long live_objects() noexcept;

// Called (on the releasing thread) whenever the last adapter or enumerator
// of this module has gone: an executable server ends then.
void on_last_release(void (*handler)()) noexcept;

// The host's say over each incoming call (GetIDsOfNames, Invoke,
// GetTypeInfo, IEnumVARIANT::Next): a failed result refuses the call as
// busy, and the client gets RPC_E_SERVERCALL_RETRYLATER. Without one, every
// call is carried out.
void set_admission(HRESULT (*admission)()) noexcept;

// For a host that judges calls before they reach the adapter (a message
// filter): the decision for the next call that reaches it, in place of the
// admission function.
enum class Admission { Undecided, Admitted, Refused };
void decide_next_call(Admission decision) noexcept;

// The calls that reached the adapters of this module, by kind: what crosses
// the process boundary when the server runs in a process of its own.
struct RoundTrips {
    std::uint64_t get_ids_of_names = 0;
    std::uint64_t invoke = 0;
    std::uint64_t get_type_info = 0;
    std::uint64_t next = 0;     // IEnumVARIANT::Next
    std::uint64_t refused = 0;  // of all the above, refused as busy
    // Calls a message filter refused before they reached an adapter. Those
    // that reached one all the same (counted in `refused` too) were carried
    // on by a COM runtime that did not act on the refusal.
    std::uint64_t filter_refused = 0;
};
RoundTrips round_trips() noexcept;

}  // namespace caselift::comserver
