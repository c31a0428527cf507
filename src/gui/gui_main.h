/* The start function of the window module (gui_main).
 *
 * The setup launcher loads the window module at run time (dlopen /
 * LoadLibrary) and calls this function with its own argc/argv; the `caselift`
 * executable calls it directly. It creates the Qt application and the main
 * window, runs the event loop and then ends the process with the loop's
 * result as the exit status: it never returns to its caller.
 *
 * This header is plain C and includes nothing of Qt, so the launcher can use
 * it without a link-time dependency on the window module.
 */
#ifndef CASELIFT_GUI_MAIN_H
#define CASELIFT_GUI_MAIN_H

#include "base/export.h"

#ifdef __cplusplus
#define CASELIFT_GUI_NORETURN [[noreturn]]
#else
#define CASELIFT_GUI_NORETURN _Noreturn
#endif

/* File name of the window module, in the directory of the executables. */
#if defined(_WIN32)
#define CASELIFT_GUI_LIBRARY "gui_main.dll"
#elif defined(__APPLE__)
#define CASELIFT_GUI_LIBRARY "libgui_main.dylib"
#else
#define CASELIFT_GUI_LIBRARY "libgui_main.so"
#endif

/* Name of the exported start function, for dlsym / GetProcAddress. */
#define CASELIFT_GUI_MAIN_SYMBOL "caselift_gui_main"

#ifdef __cplusplus
extern "C" {
#endif

/* Type of the start function, for a pointer obtained at run time. */
typedef void (*caselift_gui_main_fn)(int argc, char** argv);

/* Exported with C linkage. */
CASELIFT_GUI_NORETURN CASELIFT_GUI_API void caselift_gui_main(int argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif /* CASELIFT_GUI_MAIN_H */
