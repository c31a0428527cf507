// A caller's busy and idle hooks around long work: `busy` when the scope is
// entered, `idle` when it is left, whether the work returned or failed.
#pragma once

#include <functional>

namespace caselift {

class BusyScope {
public:
    BusyScope(const std::function<void()>& busy, const std::function<void()>& idle) : idle_(idle) {
        if (busy) busy();
    }
    ~BusyScope() {
        if (idle_) idle_();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const std::function<void()>& idle_;
};

}  // namespace caselift
