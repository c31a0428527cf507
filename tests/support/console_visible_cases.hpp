// What a console line shows of a text: one table for caselift::console_visible
// as the core and as the launcher use it.
#pragma once

#include <string>
#include <vector>

namespace caselift::testing {

struct ConsoleVisibleCase {
    const char* label;
    // A std::string rather than a C string, since one text holds a NUL.
    std::string text;
    std::string shown;
};

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
inline const std::vector<ConsoleVisibleCase>& console_visible_cases() {
    // Some literals are split because a hex escape takes in every hex digit after it: "\x9B2J"
    // would read the 2 as part of the escape. The NUL case passes its length, 4, or the text would
    // stop after the a.
    static const std::vector<ConsoleVisibleCase> cases = {
        {"plain text", "plant-1.hsc", "plant-1.hsc"},
        {"Cyrillic, signs and a backslash", "Газ №1 — «сырой» C:\\кейсы", "Газ №1 — «сырой» C:\\кейсы"},
        {"four-byte character", "\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},
        {"empty", "", ""},
        {"a newline forging a line", "Газ\n✓ Книга записана", "Газ\\x0A✓ Книга записана"},
        {"carriage return and tab", "a\rb\tc", "a\\x0Db\\x09c"},
        {"terminal title sequence", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"colour sequence", "\x1B[31mred", "\\x1B[31mred"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"C1 control sequence introducer U+009B",
         "a\xC2\x9B"
         "2J",
         "a\\x9B2J"},
        {"U+00A0 is no control",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a\\x80b"},
        {"a cut sequence", "\xD0", "\\xD0"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"an encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"an invalid lead byte", "\xF8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
        {"a right-to-left override showing a name reversed", "отчёт\u202Exslx.exe", "отчёт\\u202Exslx.exe"},
        {"every bidirectional control", "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F",
         "\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F"},
        {"zero-width characters, a byte order mark, a soft hyphen", "a\u200Bb\u2060c\uFEFFd\u00ADe",
         "a\\u200Bb\\u2060c\\uFEFFd\\u00ADe"},
        {"a line separator forging a line", "Газ\u2028✓ Книга записана", "Газ\\u2028✓ Книга записана"},
        {"a tag character beyond U+FFFF", "a\U000E0041b", "a\\U000E0041b"},
        {"visible neighbours of format characters", "\u2010\u2030\u2070\u00AE", "\u2010\u2030\u2070\u00AE"},
    };
    return cases;
}

}  // namespace caselift::testing
