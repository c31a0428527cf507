// A case description's file opened for reading, as each platform opens it:
// so that the open cannot block even if the file was replaced by a pipe or a
// device since it was looked at, and checked once more on the open file
// (case_file_posix.cpp, case_file_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace caselift::standin {

class CaseFile {
public:
    // Why a case file could not be read: the short reason the failure text
    // of the case gives («файл не удалось прочитать»).
    struct Problem {
        std::string text;
    };

    // Opens `file` for reading. Throws Problem when it cannot be opened, or
    // is a directory or not a regular file.
    explicit CaseFile(const std::filesystem::path& file);
    ~CaseFile();
    CaseFile(const CaseFile&) = delete;
    CaseFile& operator=(const CaseFile&) = delete;

    // The size the open file has.
    std::uintmax_t size() const noexcept { return size_; }

    // Up to `want` bytes into `into`; 0 at the end of the file. Throws
    // Problem when the read fails.
    std::size_t read_some(char* into, std::size_t want);

private:
    std::intptr_t handle_;
    std::uintmax_t size_ = 0;
};

}  // namespace caselift::standin
