// The Windows COM automation client (compiled only on Windows): objects
// obtained by ProgID through CLSIDFromProgID + CoCreateInstance, reached
// through IDispatch (GetIDsOfNames/Invoke).
//
// Where the rest of it lives: the failure texts in com_errors, the wait for a
// busy server and the message filter in com_retry, VARIANT <-> Value in
// com_variant (shared with the stand-in's COM server), the member ids and
// the objects known by identity in com_caches; UTF-8 <-> UTF-16 in
// base/text.
#pragma once

#include <string_view>

#include "automation/object.hpp"
#include "base/export.h"

namespace caselift::automation {

// Obtains the application object registered under `progid`; makes sure the
// calling thread is initialised for COM (an apartment already set up by the
// caller, such as Qt's GUI thread, is accepted as it is). The object begins a
// session of its own (see com_caches.hpp).
CASELIFT_API Object com_create_object(std::string_view progid);

}  // namespace caselift::automation

#ifdef _WIN32
struct IDispatch;

namespace caselift::automation {

// Initialises COM for the calling thread once (single-threaded apartment).
// A thread that is already initialised, in either apartment model, is
// accepted as it is. The thread stays initialised for its lifetime.
CASELIFT_API void com_ensure_apartment();

// An object handle over `dispatch`, in a session of its own; the handle
// holds its own reference.
CASELIFT_API Object com_wrap(IDispatch* dispatch);

// The interface behind a handle made by com_wrap (or returned from a COM
// call), or nullptr for any other object. Adds no reference.
CASELIFT_API IDispatch* com_dispatch_of(const Object& object) noexcept;

}  // namespace caselift::automation
#endif
