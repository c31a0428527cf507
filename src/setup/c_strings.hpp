// Strings as the null-terminated char* array that execve and posix_spawn take
// for a program's arguments and environment.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace caselift::setup {

class CStrings {
public:
    explicit CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
        pointers_.reserve(strings_.size() + 1);
        for (auto& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    // The pointers point into the strings held here: neither may move.
    CStrings(const CStrings&) = delete;
    CStrings& operator=(const CStrings&) = delete;

    char** data() noexcept { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// argv for `program` run with `args`: the program's path, then the arguments.
inline std::vector<std::string> command_line(const std::filesystem::path& program,
                                             const std::vector<std::string>& args) {
    std::vector<std::string> strings{program.string()};
    strings.insert(strings.end(), args.begin(), args.end());
    return strings;
}

}  // namespace caselift::setup
