// Built into the MinGW build of libxlsxwriter in place of its number routine
// (third_party/dtoa/emyg_dtoa.c, used when it is built with USE_DTOA_LIBRARY):
// every number the library writes into a sheet comes here.
//
// The text is exactly what the library writes elsewhere, C's "%.16G": the
// shortest form with at most 16 significant digits, as printf's %g would
// give it, with a capital E. std::to_chars with the general format and a
// precision is defined as printf's %g in the C locale; the only difference
// is the letter case of the exponent. MinGW's own printf makes the same text
// seven times slower and takes a lock several times per number.
#include <charconv>
#include <cmath>
#include <cstdio>

// `buffer` holds 32 characters, as it does for the library's "%.16G"; the
// longest such text, "-1.234567890123456E-308", takes 24 with its end.
extern "C" void emyg_dtoa(double value, char* buffer) {
    constexpr int kSize = 32;
    if (std::isfinite(value)) {
        const auto made = std::to_chars(buffer, buffer + kSize - 1, value, std::chars_format::general, 16);
        if (made.ec == std::errc()) {
            for (char* c = buffer; c != made.ptr; ++c)
                if (*c == 'e') *c = 'E';
            *made.ptr = '\0';
            return;
        }
    }
    std::snprintf(buffer, kSize, "%.16G", value);  // "INF", "NAN": never in a sheet
}
