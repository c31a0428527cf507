// Small text helpers shared by every layer. Caselift's texts are UTF-8; the
// conversions to the operating system's forms live here.
#pragma once

#include "base/export.h"
#include "base/utf8.hpp"  // console_visible

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace caselift {

// Equal when the texts differ at most in the case of ASCII letters (COM's
// member names, the word "active").
CASELIFT_API bool iequals_ascii(std::string_view a, std::string_view b) noexcept;

// UTF-8 text as a file system path, and a path as UTF-8 text. The texts go
// through char8_t: a narrow string is read in the ANSI code page on Windows,
// which has no room for most names, so only this way do Cyrillic folder and
// file names survive the trip to UTF-16 and back.
CASELIFT_API std::filesystem::path path_from_utf8(std::string_view text);
CASELIFT_API std::string utf8_of(const std::filesystem::path& path);

// `path` made absolute and normalised so that it still leads where the
// system itself would take `path` from the current directory. On POSIX, "."
// and ".." are folded only where that cannot change the file reached: "x/.."
// only when x is a folder and not a symbolic link ("link/.." is the parent
// of the folder the link names, not the folder the link sits in), "x/." only
// when x is a folder. On Windows all of them are folded by the text, as the
// system itself does there. Fails as std::filesystem::absolute does (no
// current directory).
CASELIFT_API std::filesystem::path absolute_path(const std::filesystem::path& path);

// `text` in the quotation marks of the program's messages: «text».
CASELIFT_API std::string in_quotes(std::string_view text);

// The program's command-line arguments in UTF-8. On Windows the narrow argv
// is in the ANSI code page, which has no room for most names, so they are
// taken from the UTF-16 command line instead.
CASELIFT_API std::vector<std::string> utf8_arguments(int argc, char** argv);

#ifdef _WIN32
// UTF-8 as UTF-16 and back, for the Windows API and COM. A sequence that is
// not UTF-8 (or a lone surrogate) becomes U+FFFD. Fails with caselift::Error
// only for a text longer than the API takes (2^31 units).
CASELIFT_API std::wstring to_wide(std::string_view utf8);
CASELIFT_API std::string to_utf8(std::wstring_view wide);
#endif

// Makes the console show the program's UTF-8 output as it is (Windows'
// console otherwise decodes it in the OEM code page); nothing elsewhere.
CASELIFT_API void use_utf8_console() noexcept;

}  // namespace caselift
