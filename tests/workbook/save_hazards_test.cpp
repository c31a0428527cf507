// A save among hazards of the folder it writes into: another program that
// swaps the temporary file for a link, an access list on the older report,
// links that lead nowhere, a live save's temporary file that looks old,
// targets that cannot be read or lie below a file, a finite file size limit.
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "base/text.hpp"
#include "workbook/replace_file.hpp"
#include "failure_text.hpp"
#include "xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace caselift::workbook {
namespace {

namespace fs = std::filesystem;
using caselift::testing::contents;
using caselift::testing::entries;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;

constexpr auto message_of = caselift::testing::outcome_of;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

#ifndef _WIN32

// A workbook that takes the writer a while (tens of milliseconds).
Workbook large_workbook() {
    Workbook book;
    for (std::int64_t r = 1; r <= 400; ++r)
        for (std::int64_t c = 1; c <= 100; ++c) book.sheet().set_value(r, c, static_cast<double>(r * c) + 0.5);
    return book;
}

// The first temporary file of a save in `folder`, or an empty path.
fs::path temporary_in(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".tmp") return e.path();
    return {};
}

// Another program that may write to the folder swaps the temporary file of a
// save in flight for a link to a file of the saving user's. The save never
// writes through it: the file the link names stays as it was, and so does
// the older report.
TEST(SaveHazards, ATemporaryFileSwappedForALinkIsNeverWrittenThrough) {
    TempDir dir;
    const fs::path victim = dir / "чужой.txt";
    std::ofstream(victim) << "ценные данные";
    const fs::path file = dir / "отчёт.xlsx";
    std::ofstream(file) << "прежний отчёт";
    const Workbook book = large_workbook();

    bool swapped = false;
    for (int attempt = 0; attempt < 10 && !swapped; ++attempt) {
        std::atomic<bool> done{false};
        std::string message;
        std::thread save([&] {
            message = message_of([&] { book.save(file); });
            done = true;
        });
        fs::path temporary;
        while (!done && (temporary = temporary_in(dir.path())).empty()) std::this_thread::yield();
        if (!temporary.empty()) {
            // Atomically, as an attacker would: a link made beside, renamed over.
            const fs::path link = dir / "ссылка";
            fs::create_symlink(victim, link);
            swapped = ::rename(link.c_str(), temporary.c_str()) == 0;
            if (!swapped) fs::remove(link);
        }
        save.join();
        if (!swapped) {
            std::ofstream(file) << "прежний отчёт";
            continue;
        }
        EXPECT_EQ(contents(victim), "ценные данные") << message;
        if (message == "<no failure>") {
            EXPECT_EQ(XlsxDump(file).value(400, 100), 40000.5);
        } else {
            EXPECT_EQ(contents(file), "прежний отчёт") << message;
        }
    }
    EXPECT_TRUE(swapped) << "no save was caught in flight";
}

// The access list of the older report, naming a user and a group besides the
// owner's, and its extended attributes stay with the new report; no one gets
// more access than before (the owning group does not take the list's mask).
TEST(SaveHazards, ReplacingKeepsTheAccessListAndExtendedAttributes) {
    TempDir dir;
    const fs::path file = dir / "отчёт.xlsx";
    Workbook book;
    book.sheet().set_value(1, 1, std::string("первое"));
    book.save(file);
    const auto run = [](const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); };
    const std::string quoted = "'" + file.string() + "'";
    if (run("setfacl -m u:nobody:rw,g:daemon:r,g::-,m::rw " + quoted) != 0)
        GTEST_SKIP() << "no access lists here (setfacl from the acl package, a file system with them)";
    ASSERT_EQ(::setxattr(file.c_str(), "user.caselift.note", "сводка", std::string("сводка").size(), 0), 0);
    const auto acl = [&] {
        const std::string listing = (dir / "acl.txt").string();
        if (run("getfacl -cp " + quoted + " >'" + listing + "'") != 0) return std::string("<getfacl failed>");
        return contents(listing);
    };
    const std::string before = acl();
    ASSERT_TRUE(has(before, "user:nobody:rw-")) << before;

    book.sheet().set_value(1, 1, std::string("второе"));
    ASSERT_EQ(message_of([&] { book.save(file); }), "<no failure>");
    EXPECT_EQ(acl(), before);
    char note[64] = {};
    const ssize_t n = ::getxattr(file.c_str(), "user.caselift.note", note, sizeof note);
    EXPECT_EQ(std::string(note, n > 0 ? static_cast<std::size_t>(n) : 0), "сводка");
    EXPECT_EQ(XlsxDump(file).value(1, 1), "второе");
}

// A link at the target that leads nowhere yet: the report is written where
// it points and the link stays. A link that leads back to itself, or into a
// folder that does not exist, is refused and stays as it was.
TEST(SaveHazards, ALinkThatLeadsNowhereGetsItsFileAndALoopIsRefused) {
    TempDir dir;
    fs::create_directory(dir / "папка");
    fs::create_symlink("отчёт.xlsx", dir / "ссылка.xlsx");
    fs::create_symlink("папка/новый.xlsx", dir / "в папку.xlsx");
    fs::create_symlink("ссылка.xlsx", dir / "ссылка на ссылку.xlsx");
    Workbook book;
    book.sheet().set_value(1, 1, std::string("по ссылке"));

    struct Written {
        const char* link;
        const char* file;
    };
    for (const Written& w :
         {Written{"ссылка на ссылку.xlsx", "отчёт.xlsx"}, Written{"в папку.xlsx", "папка/новый.xlsx"}}) {
        SCOPED_TRACE(w.link);
        EXPECT_EQ(message_of([&] { book.save(dir / w.link); }), "<no failure>");
        EXPECT_TRUE(fs::is_symlink(dir / w.link));
        EXPECT_EQ(XlsxDump(dir / w.file).value(1, 1), "по ссылке");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "ссылка.xlsx"));

    fs::create_symlink("круг-2.xlsx", dir / "круг-1.xlsx");
    fs::create_symlink("круг-1.xlsx", dir / "круг-2.xlsx");
    fs::create_symlink("нет такой папки/книга.xlsx", dir / "никуда.xlsx");
    struct Refused {
        const char* link;
        const char* reason;
    };
    for (const Refused& r :
         {Refused{"круг-1.xlsx", "Символические ссылки ведут по кругу"}, Refused{"никуда.xlsx", "Папка не найдена"}}) {
        SCOPED_TRACE(r.link);
        const std::string message = message_of([&] { book.save(dir / r.link); });
        EXPECT_TRUE(has(message, r.reason)) << message;
        EXPECT_TRUE(fs::is_symlink(dir / r.link));
    }
    EXPECT_EQ(entries(dir.path()),
              (std::set<std::string>{"папка", "ссылка.xlsx", "в папку.xlsx", "ссылка на ссылку.xlsx", "отчёт.xlsx",
                                     "круг-1.xlsx", "круг-2.xlsx", "никуда.xlsx"}));
}

// A temporary file of the same target that looks old (a suspended laptop, a
// file server's clock) is left alone while a save holds it; an old one no
// save holds is removed as before.
TEST(SaveHazards, AnOldLookingTemporaryFileOfALiveSaveIsNotRemoved) {
    TempDir dir;
    const fs::path live = dir / ".~отчёт.xlsx.0123456789abcdef.tmp";
    const fs::path left = dir / ".~отчёт.xlsx.fedcba9876543210.tmp";
    for (const fs::path& p : {live, left}) {
        std::ofstream(p) << "обрывок";
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(3));
    }
    // The live save's process holds its file; here this process stands in.
    const int held = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    Workbook book;
    book.sheet().set_value(1, 1, std::int64_t{1});
    book.save(dir / "отчёт.xlsx");
    ::close(held);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"отчёт.xlsx", ".~отчёт.xlsx.0123456789abcdef.tmp"}));
}

// Runs `book.save(target)` in a child process under the file size limit
// and, when this is the superuser (who may read any file), as nobody; gives
// the save's failure text.
constexpr uid_t kNobody = 65534;
std::string save_as_user(const Workbook& book, const fs::path& target, rlim_t limit = RLIM_INFINITY) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "<pipe failed>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        const rlimit l{limit, limit};
        const bool ready = ::setrlimit(RLIMIT_FSIZE, &l) == 0 &&
                           (::geteuid() != 0 || (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0));
        const std::string message = ready ? message_of([&] { book.save(target); }) : "<no user>";
        (void)!::write(pipe_fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string message;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return message;
}

// A folder of the test that nobody may write into, for save_as_user.
void give_to_nobody(const fs::path& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
}

// A target one may write but not read (mode 0200) is saved and keeps its
// mode, whether or not a file size limit is set: only a call that reports a
// reason names it.
TEST(SaveHazards, AWriteOnlyTargetIsSavedWithOrWithoutAFileSizeLimit) {
    TempDir dir;
    give_to_nobody(dir.path());
    const fs::path file = dir / "только запись.xlsx";
    Workbook book;
    book.sheet().set_value(1, 1, std::string("новое"));
    for (const rlim_t limit : {RLIM_INFINITY, rlim_t{1} << 30}) {
        SCOPED_TRACE(limit == RLIM_INFINITY ? "no file size limit" : "a generous file size limit");
        std::ofstream(file) << "прежнее";
        ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
        give_to_nobody(file);
        const std::string message = save_as_user(book, file, limit);
        EXPECT_EQ(message, "<no failure>");
        if (message != "<no failure>") continue;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0200u);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(XlsxDump(file).value(1, 1), "новое");
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"только запись.xlsx"});
    }
}

#endif  // links, access lists, locks, modes and limits as POSIX has them

// A target below a path component that is a file names that component,
// however deep below it lies.
TEST(SaveHazards, ATargetBelowAFileNamesThatFile) {
    TempDir dir;
    const fs::path file = dir / "данные.txt";
    std::ofstream(file) << "не папка";
    Workbook book;
    book.sheet().set_value(1, 1, std::int64_t{1});
    for (const fs::path& target : {file / "отчёт.xlsx", file / "глубже" / "отчёт.xlsx"}) {
        const std::string message = message_of([&] { book.save(target); });
        EXPECT_TRUE(has(message, "Часть пути — не папка, а файл: «" + utf8_of(file) + "»")) << message;
    }
    EXPECT_EQ(contents(file), "не папка");
}

}  // namespace
}  // namespace caselift::workbook
