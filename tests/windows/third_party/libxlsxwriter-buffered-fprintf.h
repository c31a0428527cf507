/* Included ahead of every source file of the MinGW build of libxlsxwriter.
 *
 * The library writes its XML parts with fprintf, one call per cell. MinGW's
 * C99 printf engine hands a file its output one character at a time, each
 * character a call that takes and gives back the file's lock: for a sheet of
 * 400 000 cells that is some twenty million locked calls. Here each fprintf
 * is formatted by the same engine into a buffer (__mingw_vsnprintf is the
 * string form of the __mingw_vfprintf that fprintf stands for in C99 mode) and
 * handed to the file in one fwrite, so every byte written stays the same.
 */
#ifndef CASELIFT_LXW_BUFFERED_FPRINTF_H
#define CASELIFT_LXW_BUFFERED_FPRINTF_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#if !__USE_MINGW_ANSI_STDIO
#error "libxlsxwriter is expected to be built with MinGW's C99 printf: the buffered form would change its text"
#endif

static inline int caselift_lxw_fprintf(FILE *file, const char *format, ...)
{
    char local[512];
    char *text = local;
    va_list args;
    int length;
    size_t written;

    va_start(args, format);
    length = __mingw_vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (length < 0)
        return length;
    if ((size_t) length >= sizeof local) {
        text = (char *) malloc((size_t) length + 1);
        if (text == NULL)
            return -1;
        va_start(args, format);
        __mingw_vsnprintf(text, (size_t) length + 1, format, args);
        va_end(args);
    }
    written = fwrite(text, 1, (size_t) length, file);
    if (text != local)
        free(text);
    return written == (size_t) length ? length : -1;
}

#define fprintf caselift_lxw_fprintf

#endif
