// The stand-in simulator's state behind its automation objects: the open
// cases, injected failures, the call counter and the journal. Internal to
// src/standin.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/object.hpp"
#include "base/export.h"
#include "standin/case_model.hpp"
#include "standin/simulator.hpp"

namespace caselift::standin {

// One case opened from a file. The objects of the case hold it, so a handle
// kept after Close (or after a reset) still finds it and fails cleanly.
struct CASELIFT_STANDIN_API CaseState {
    std::shared_ptr<const CaseModel> model;
    bool open = true;
    std::optional<std::int64_t> visible;
    std::uint64_t order = 0;  // 1 for the first case opened since the last reset, then 2, ...
    // Each stream's object while anyone holds it (by the stream's position):
    // a stream looked up again is the same object, as a simulator's streams
    // are, so that a client can tell it by its identity. Only the object is
    // kept, never a value.
    std::vector<std::weak_ptr<automation::Dispatch>> stream_objects;
};

// What stays of a closed case.
struct CASELIFT_STANDIN_API ClosedCase {
    std::uint64_t order = 0;
    std::optional<std::int64_t> visible;
};

class Simulator::State {
public:
    State();

    // Every member access of every object passes here first: it is counted,
    // journaled when journaling is on, refused on a closed case and failed
    // when an injected failure matches. `owner` is the object's case, or
    // nullptr for the application and the case collection.
    void enter(const CaseState* owner, Kind kind, std::string_view name, std::string_view property,
               std::string_view member, std::span<const automation::Value> args) {
        ++calls;
        if (journaling) record(kind, name, property, member, args);
        if (owner != nullptr) {
            if (!owner->open) refuse_closed(*owner, member);
            if (!injected.empty() || !owner->model->failures.empty()) check(owner, kind, name, property, member);
        } else {
            check(nullptr, kind, name, property, member);
        }
    }

    // Reads the case file at `path` (UTF-8) into a new case, not open yet.
    std::shared_ptr<CaseState> load(const std::string& path);
    // Makes a loaded case the most recently opened one. Called last, once
    // everything else of the open has succeeded, so that an open that fails
    // (even for want of memory) leaves no case open behind it.
    void add(const std::shared_ptr<CaseState>& opened);
    // Closes `c`: the simulator lets go of it, so its data is freed once the
    // last handle on its objects is released. Only its title and its last
    // Visible stay, for Simulator::visible.
    void close(const std::shared_ptr<CaseState>& c);
    // The most recently opened case still open, or nullptr.
    std::shared_ptr<CaseState> active() const;

    automation::Object application;
    std::vector<std::shared_ptr<CaseState>> cases;       // open ones, oldest first
    std::unordered_map<std::string, ClosedCase> closed;  // the latest closed case of each title
    std::uint64_t last_order = 0;                        // of the case opened last
    std::vector<FailureRule> injected;
    std::vector<Call> journal;
    bool journaling = false;
    std::function<void(const Call&)> observer;
    std::uint64_t calls = 0;
    std::uint64_t opened_total = 0;  // cases opened since the process started

private:
    void record(Kind kind, std::string_view name, std::string_view property, std::string_view member,
                std::span<const automation::Value> args);
    [[noreturn]] static void refuse_closed(const CaseState& owner, std::string_view member);
    // Throws the first matching injected failure: the case's own (or, for
    // application-level objects, those of every open case), then those
    // injected through the API.
    void check(const CaseState* owner, Kind kind, std::string_view name, std::string_view property,
               std::string_view member) const;
};

}  // namespace caselift::standin
