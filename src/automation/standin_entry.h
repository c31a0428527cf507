/* The stand-in simulator's contract with the automation layer.
 *
 * Where there is no COM, the automation layer serves the simulator's ProgID
 * by loading the stand-in library by its file name from its own directory and
 * calling the entry below; nothing links the stand-in for that, and the
 * stand-in links nothing of the core. The COM servers of the stand-in
 * (Windows) register under the same ProgID.
 *
 * Plain C apart from the entry's one C++ parameter type, and free of the
 * stand-in's own headers, so the automation layer below the stand-in can
 * use it.
 */
#ifndef CASELIFT_STANDIN_ENTRY_H
#define CASELIFT_STANDIN_ENTRY_H

#include "base/export.h"

/* The simulator's ProgID: what the importer connects to and what the
 * stand-in serves (wide where needed: L"" CASELIFT_SIMULATOR_PROGID). */
#define CASELIFT_SIMULATOR_PROGID "HYSYS.Application"

/* File name of the stand-in library, in the directory of the core library. */
#if defined(_WIN32)
#define CASELIFT_STANDIN_FILE "libcaselift_standin.dll"
#elif defined(__APPLE__)
#define CASELIFT_STANDIN_FILE "libcaselift_standin.dylib"
#else
#define CASELIFT_STANDIN_FILE "libcaselift_standin.so"
#endif

/* Name of the exported entry, for dlsym / GetProcAddress. */
#define CASELIFT_STANDIN_CREATE_SYMBOL "caselift_standin_create"

#ifdef __cplusplus
namespace caselift::automation {
class Object;
}

extern "C" {
/* Puts the stand-in's application object for `progid` into `out`; for any
 * other ProgID, or when the object cannot be had, `out` stays empty. Never
 * throws. */
typedef void (*caselift_standin_create_fn)(const char* progid, caselift::automation::Object* out);
CASELIFT_STANDIN_API void caselift_standin_create(const char* progid, caselift::automation::Object* out);
}
#endif

#endif /* CASELIFT_STANDIN_ENTRY_H */
