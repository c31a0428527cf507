/* What each shared library of Caselift shows to its users.
 *
 * Every library is built with its symbols hidden; only what is marked here
 * is exported, so a library's internals (and the libraries linked into it)
 * stay its own, and two libraries that carry the same code do not clash.
 *
 *   CASELIFT_API          the core library (caselift_core): what the
 *                         programs, the window module, the tests and the
 *                         report builder's users call. CASELIFT_CORE_STATIC
 *                         leaves it empty, for code that takes its own copy
 *                         of the lower layers (the stand-in, the launcher).
 *   CASELIFT_STANDIN_API  the stand-in simulator library: its entry and
 *                         what its tests and the COM servers use.
 *   CASELIFT_GUI_API      the window module: its start function and what
 *                         the window's tests drive.
 *
 * Plain C, for the C headers of the libraries' entries.
 */
#ifndef CASELIFT_BASE_EXPORT_H
#define CASELIFT_BASE_EXPORT_H

#if defined(_WIN32)
#define CASELIFT_EXPORT __declspec(dllexport)
#define CASELIFT_IMPORT __declspec(dllimport)
#else
#define CASELIFT_EXPORT __attribute__((visibility("default")))
#define CASELIFT_IMPORT __attribute__((visibility("default")))
#endif

#if defined(CASELIFT_CORE_STATIC)
#define CASELIFT_API
#elif defined(CASELIFT_CORE_BUILD)
#define CASELIFT_API CASELIFT_EXPORT
#else
#define CASELIFT_API CASELIFT_IMPORT
#endif

#if defined(CASELIFT_STANDIN_BUILD)
#define CASELIFT_STANDIN_API CASELIFT_EXPORT
#else
#define CASELIFT_STANDIN_API CASELIFT_IMPORT
#endif

#if defined(CASELIFT_GUI_BUILD)
#define CASELIFT_GUI_API CASELIFT_EXPORT
#else
#define CASELIFT_GUI_API CASELIFT_IMPORT
#endif

#endif /* CASELIFT_BASE_EXPORT_H */
