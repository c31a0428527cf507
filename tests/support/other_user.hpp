// Acting as a second user (POSIX): the user nobody, which a test run as the
// superuser becomes in a child process to meet what an ordinary user meets,
// folders it may not enter, files it may not read.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "child_process.hpp"

namespace caselift::testing {

constexpr uid_t kNobody = 65534;

// Makes this process nobody, group and user; false when it cannot (it is
// not the superuser). For a child of in_child only.
inline bool become_nobody() { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

// A folder or file of the test that nobody may then write into, when this
// is the superuser (as another user, the test needs it given away).
inline void give_to_nobody(const std::filesystem::path& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
}

// Whether the user nobody may open `file` for reading, tried in a child
// process as that user.
inline bool nobody_can_read(const std::filesystem::path& file) {
    const ChildResult child = in_child([&]() -> std::string {
        if (!become_nobody()) return "no user";
        return ::open(file.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? "read" : "refused";
    });
    return child.text == "read";
}

}  // namespace caselift::testing
