// A stand-in window module for the launcher's start step. What it does is
// chosen by argv[1]:
//   "exit:N"   ends the process with status N, as the window does on close;
//   "return"   comes back to the caller;
//   "interrupt" raises SIGINT, as Ctrl+C in the console would, and waits;
//   "throw"    throws std::runtime_error("окно не создано").
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "base/export.h"

// Exported as the window module exports its start function, without its
// [[noreturn]]: "return" comes back.
extern "C" CASELIFT_EXPORT void caselift_gui_main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "return";
    if (what.rfind("exit:", 0) == 0) std::exit(std::stoi(what.substr(5)));
    if (what == "interrupt") {
        std::raise(SIGINT);
        for (;;) pause();
    }
    if (what == "throw") throw std::runtime_error("окно не создано");
}
