// The number routine of libxlsxwriter, built in place of its
// third_party/dtoa/emyg_dtoa.c: with USE_DTOA_LIBRARY every double the
// library writes (cell values, widths, heights, font sizes) comes here.
//
// The text is the shortest one that reads back as the same double. The
// library's default, printf's "%.16G", keeps 16 significant digits where
// some doubles need 17 (0.1 + 0.2 came back as 0.3) and follows the C
// locale's decimal point; its bundled Grisu2 reads back exactly but is not
// always the shortest. std::to_chars is exact, locale-free and defined to
// the character, so every platform writes the same bytes.
//
// Zero is written "0" whatever its sign. A -0 (a value rounded to zero from
// below) would otherwise go as "-0", which LibreOffice keeps with its sign
// and other readers read as 0.
#include <charconv>
#include <system_error>

// `buffer` holds 32 characters (LXW_ATTR_32); the longest text,
// "-2.2250738585072014e-308", takes 25 with its end.
extern "C" void emyg_dtoa(double value, char* buffer) {
    constexpr int kSize = 32;
    const auto made = std::to_chars(buffer, buffer + kSize - 1, value == 0.0 ? 0.0 : value);
    *(made.ec == std::errc() ? made.ptr : buffer) = '\0';
}
