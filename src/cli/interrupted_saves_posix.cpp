// The interrupted save on Linux and other POSIX systems: SIGINT, SIGTERM and
// SIGHUP.
#include "cli/interrupted_saves.hpp"

#include <csignal>

#include "workbook/workbook.hpp"

namespace caselift::cli {

namespace {

extern "C" void on_termination(int signal_number) {
    caselift::workbook::remove_unfinished_saves();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void remove_unfinished_saves_on_interrupt() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = on_termination;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        // A signal the caller chose to ignore stays ignored (nohup, batch jobs).
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace caselift::cli
