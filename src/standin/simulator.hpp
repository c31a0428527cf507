// The stand-in simulator: on a system without COM it serves
// "HYSYS.Application" in-process, with the members the program calls and
// nothing more. Cases come from case description files (JSON, see
// case_model.hpp). One shared state per process, as one running simulator is
// shared by every client.
//
// The stand-in serves one caller at a time, like an apartment-threaded COM
// server; it is not meant to be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/object.hpp"
#include "base/export.h"

namespace caselift::standin {

// One member access, as the journal records it.
struct CASELIFT_STANDIN_API Call {
    std::string object;                   // the kind: "application", "case", "material_stream", "property", ...
    std::string name;                     // the stream/component/... name where there is one (a case: its title)
    std::string property;                 // for "property" objects: "MassFlow", "Temperature", ...; else empty
    std::string member;                   // as the caller spelled it; "_NewEnum" for going through a collection
    std::vector<automation::Value> args;  // the arguments (for a write: the value written)
};

// How the COM server that hosts the stand-in behaves once a case is open (the
// case description's "server_faults"): the simulator busy solving, slow, or
// gone. Calls are counted from the first one after the case was opened; the
// server acts on this, the stand-in itself only keeps it.
struct CASELIFT_STANDIN_API ServerFaults {
    std::uint64_t busy_after_calls = 0;             // busy from this call on ...
    double busy_seconds = 0;                        // ... for this long (0: never busy)
    double slow_ms = 0;                             // every call takes at least this long
    std::optional<std::uint64_t> exit_after_calls;  // the server process ends at this call
};

class CASELIFT_STANDIN_API Simulator {
public:
    static Simulator& instance();

    // A handle on the one application object.
    automation::Object application();

    // Forgets every case, injected failure, journal entry and the call
    // observer; the counter goes back to 0. Handles still held on objects of
    // a forgotten case fail from then on, as those of a closed case do.
    void reset();

    // Off by default: the benchmark must not pay for it.
    void set_journaling(bool on);
    const std::vector<Call>& journal() const;
    void clear_journal();
    // Called with every journaled call as it is made, so a test can look at
    // its caller's state at that moment; an empty function stops it.
    void set_call_observer(std::function<void(const Call&)> observer);

    // Every member access since the last reset, always counted.
    std::uint64_t call_count() const;

    // Failure injection beyond the case file (same meaning as a "failures"
    // entry; an empty name, property or member matches any). Applies to
    // every object until reset.
    void inject_failure(std::string object, std::string name, std::string property, std::string member,
                        std::string message);

    // The server behaviour of the most recently opened case, and that case's
    // serial number (counted from 1 since the process started; 0 while none
    // has been opened since the last reset).
    std::pair<std::uint64_t, ServerFaults> server_faults() const;

    std::size_t open_case_count() const;
    // The last value written to Visible of the most recent case with this
    // title (open or closed), or nothing.
    std::optional<std::int64_t> visible(const std::string& title) const;
    // Whether a case with this title is open.
    bool is_open(const std::string& title) const;

    // The state behind the automation objects (state.hpp); not for tests.
    class State;
    State& state() noexcept { return *state_; }

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator();

private:
    Simulator();
    std::unique_ptr<State> state_;
};

}  // namespace caselift::standin
