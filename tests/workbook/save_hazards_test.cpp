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
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include "child_process.hpp"
#include "other_user.hpp"
#endif

namespace caselift::workbook {
namespace {

namespace fs = std::filesystem;
using caselift::testing::contents;
using caselift::testing::entries;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;

using caselift::testing::has;

constexpr auto message_of = caselift::testing::outcome_of;

#ifndef _WIN32

using caselift::testing::give_to_nobody;
using caselift::testing::kNobody;
using caselift::testing::nobody_can_read;

// A workbook that takes the writer a while (tens of milliseconds).
Workbook large_workbook() {
    Workbook book;
    for (std::int64_t r = 1; r <= 400; ++r)
        for (std::int64_t c = 1; c <= 100; ++c) book.sheet().set_value(r, c, static_cast<double>(r * c) + 0.5);
    return book;
}

// Another program that may write to the folder swaps the temporary file of a
// save in flight for a link to a file of the saving user's, at the moment the
// file has a name. The save never writes through it: the file the link names
// stays as it was, and so does the older report.
TEST(SaveHazards, ATemporaryFileSwappedForALinkIsNeverWrittenThrough) {
    TempDir dir;
    const fs::path victim = dir / "чужой.txt";
    std::ofstream(victim) << "ценные данные";
    const fs::path file = dir / "отчёт.xlsx";
    std::ofstream(file) << "прежний отчёт";
    const Workbook book = large_workbook();

    bool swapped = false;
    detail::set_commit_hook([&](detail::CommitStep step, const fs::path& temporary) {
        if (step != detail::CommitStep::Named) return;
        // Atomically, as an attacker would: a link made beside, renamed over.
        const fs::path link = dir / "ссылка";
        fs::create_symlink(victim, link);
        swapped = ::rename(link.c_str(), temporary.c_str()) == 0;
        if (!swapped) fs::remove(link);
    });
    const std::string message = message_of([&] { book.save(file); });
    detail::set_commit_hook(nullptr);
    EXPECT_EQ(contents(victim), "ценные данные") << message;
    if (message == "<no failure>") {
        EXPECT_EQ(XlsxDump(file).value(400, 100), 40000.5);
    } else {
        EXPECT_EQ(contents(file), "прежний отчёт") << message;
    }
    EXPECT_TRUE(swapped) << "no save was caught in flight";
}

// The same competitor as a program of another user's would be: it watches
// the folder and renames a file of its own over every temporary file it sees
// appear or being closed. Whatever the timing, a save that reports success
// wrote the target, and one that fails says what happened.
TEST(SaveHazards, AProgramWatchingTheFolderNeverHasItsFileReportedAsTheWorkbook) {
    TempDir dir;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_CLOSE_WRITE), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread competitor([&] {
        const fs::path theirs = dir / "чужой";
        alignas(inotify_event) char buffer[4096];
        while (!stop) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len > 0 ? event->name : "";
                if (!name.starts_with(".~") || !name.ends_with(".tmp")) continue;
                std::ofstream(theirs) << "чужой файл";
                if (::rename(theirs.c_str(), (dir.path() / name).c_str()) == 0) ++swaps;
            }
        }
    });
    const fs::path file = dir / "отчёт.xlsx";
    Workbook book;
    book.sheet().set_value(1, 1, std::string("новое"));
    int saved = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
        const std::string message = message_of([&] { book.save(file); });
        if (message == "<no failure>") {
            ++saved;
            EXPECT_NE(contents(file), "чужой файл") << "attempt " << attempt;
        } else {
            EXPECT_TRUE(has(message, "Временный файл подменен другой программой") ||
                        has(message, "Другая программа подменила временный файл"))
                << message;
        }
    }
    stop = true;
    competitor.join();
    ::close(watch);
    EXPECT_GT(swaps, 0) << "the competitor never acted";
}

// Where the file system offers files without a name, the temporary file has
// none while it is written: nothing in the folder to swap, watch or leave
// behind, even for the cleanup of a signal handler to find.
TEST(SaveHazards, TheTemporaryFileHasNoNameUntilItIsCommitted) {
    TempDir dir;
    const fs::path file = dir / "отчёт.xlsx";
    std::ofstream(file) << "прежний";
    {
        detail::ReplacementFile unnamed(file, detail::TemporaryName::OnlyToCommit);
        if (!unnamed.path().empty()) GTEST_SKIP() << "no files without a name on this file system";
        ASSERT_EQ(std::fputs("новое", unnamed.stream()), 1);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"отчёт.xlsx"});
        remove_unfinished_saves();
        unnamed.commit();
    }
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"отчёт.xlsx"});
    EXPECT_EQ(contents(file), "новое");
    {
        detail::ReplacementFile abandoned(file, detail::TemporaryName::OnlyToCommit);
        ASSERT_EQ(std::fputs("обрывок", abandoned.stream()), 1);
    }
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"отчёт.xlsx"});
    EXPECT_EQ(contents(file), "новое");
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
std::string save_as_user(const Workbook& book, const fs::path& target, rlim_t limit = RLIM_INFINITY) {
    return caselift::testing::in_child([&]() -> std::string {
               const bool ready = caselift::testing::limit_file_size(limit) &&
                                  (::geteuid() != 0 || caselift::testing::become_nobody());
               return ready ? message_of([&] { book.save(target); }) : "<no user>";
           })
        .text;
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

// A folder that is there but cannot be reached is not called missing: a
// loop of links on the way and a folder the saving user may not enter (as
// nobody, when this is the superuser) are named as such.
TEST(SaveHazards, AFolderThatCannotBeReachedFailsWithTheReason) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_symlink("круг", dir / "круг");
    const fs::path closed = dir / "закрытая";
    fs::create_directories(closed / "внутри");
    ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);
    Workbook book;
    book.sheet().set_value(1, 1, std::int64_t{1});
    struct Case {
        fs::path target;
        std::string reason;
    };
    for (const Case& c :
         {Case{dir / "круг" / "отчёт.xlsx", "Символические ссылки ведут по кругу: «" + utf8_of(dir / "круг") + "»"},
          Case{closed / "внутри" / "отчёт.xlsx", "Нет доступа к папке «" + utf8_of(closed) + "»"}}) {
        SCOPED_TRACE(c.reason);
        const std::string message = save_as_user(book, c.target);
        EXPECT_EQ(message, "Не удалось сохранить книгу «" + utf8_of(c.target) + "»: " + c.reason);
    }
    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
    EXPECT_EQ(entries(closed), std::set<std::string>{"внутри"});
    EXPECT_EQ(entries(closed / "внутри"), std::set<std::string>{});
}

// A symbolic link in a sticky folder everyone may write to (as /tmp) is
// followed only when it is the saving user's or the folder owner's, as the
// kernel's protection of such folders has it: a link another user planted
// there neither replaces the file it names nor creates one where it leads.
// Elsewhere, and for the links it allows, a link is followed as ever. Needs
// the superuser, to give the links other owners.
TEST(SaveHazards, ALinkPlantedInASharedStickyFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other owners need the superuser";
    constexpr uid_t kOther = kNobody + 1;  // no such user is needed
    struct Case {
        const char* label;
        mode_t folder_mode;
        uid_t folder_owner, link_owner;
        bool dangling, refused;
    };
    const Case cases[] = {
        {"another user's link to a file", 01777, 0, kNobody, false, true},
        {"another user's link to nowhere", 01777, 0, kNobody, true, true},
        {"a link of the folder's owner", 01777, kNobody, kNobody, false, false},
        {"the saving user's own link", 01777, kNobody, 0, true, false},
        {"a folder everyone may write to, not sticky", 0777, 0, kOther, false, false},
        {"a sticky folder only its owner may write to", 01755, 0, kOther, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path shared = dir / "общая";
        const fs::path own = dir / "личная";
        fs::create_directory(shared);
        fs::create_directory(own);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        const fs::path victim = own / "заметки.xlsx";
        if (!c.dangling) std::ofstream(victim) << "личное";
        const fs::path link = shared / "отчёт.xlsx";
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);

        Workbook book;
        book.sheet().set_value(1, 1, std::string("по ссылке"));
        const std::string message = message_of([&] { book.save(link); });
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.refused) {
            EXPECT_TRUE(has(message, "Символическая ссылка «" + utf8_of(link) +
                                         "» принадлежит другому пользователю и лежит в общей папке «" +
                                         utf8_of(shared) + "»"))
                << message;
            EXPECT_EQ(entries(own), c.dangling ? std::set<std::string>{} : std::set<std::string>{"заметки.xlsx"});
            if (!c.dangling) {
                EXPECT_EQ(contents(victim), "личное");
            }
        } else {
            EXPECT_EQ(message, "<no failure>");
            EXPECT_EQ(XlsxDump(victim).value(1, 1), "по ссылке");
        }
    }
}

// An older report without an access list, in a folder whose default list
// lets another user read what is created there: neither the temporary file,
// from its creation on, nor the new report lets that user read it, as the
// older one did not. Without an older report the folder's list applies, as
// to any new file. Needs the superuser to act as the other user.
TEST(SaveHazards, AFoldersDefaultAccessListNeverWidensTheReplacement) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs the superuser";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path file = dir / "отчёт.xlsx";
    Workbook book;
    book.sheet().set_value(1, 1, std::string("первое"));
    book.save(file);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_FALSE(nobody_can_read(file));
    const std::string folder = "'" + dir.path().string() + "'";
    if (std::system(("setfacl -d -m u::rw,g::r,o::-,u:nobody:r,m::r " + folder + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no access lists here (setfacl from the acl package, a file system with them)";

    for (const auto naming : {detail::TemporaryName::FromTheStart, detail::TemporaryName::OnlyToCommit}) {
        detail::ReplacementFile replacement(file, naming);
        if (!replacement.path().empty()) {
            EXPECT_FALSE(nobody_can_read(replacement.path()));
        }
        ASSERT_EQ(std::fputs("новое", replacement.stream()), 1);
        bool checked = false;
        detail::set_commit_hook([&](detail::CommitStep step, const fs::path& temporary) {
            if (step != detail::CommitStep::Renaming) return;
            EXPECT_FALSE(nobody_can_read(temporary));
            checked = true;
        });
        replacement.commit();
        detail::set_commit_hook(nullptr);
        EXPECT_TRUE(checked);
        EXPECT_FALSE(nobody_can_read(file));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0), -1);
    }

    fs::remove(file);
    book.save(file);
    EXPECT_TRUE(nobody_can_read(file));
}

#endif  // links, access lists, locks, modes and limits as POSIX has them

// A file of another program's put in place of the temporary file at either
// moment of the commit it could act in. Before the rename, the save sees it
// and keeps the older report; between the last check and the rename, the
// target becomes that file, and the save fails saying so. Never is it
// reported as the workbook written. (On Windows the file is shared with
// nobody until it is closed for the rename, so only the second moment is
// open to a swap.)
TEST(SaveHazards, AFileSwappedInDuringTheCommitIsNeverTakenForTheWorkbook) {
    struct Case {
        detail::CommitStep step;
        const char* failure;
        const char* target_holds;
    };
    const std::vector<Case> cases = {
#ifndef _WIN32
        {detail::CommitStep::Named, "Временный файл подменен другой программой; книга не заменена", "прежний отчёт"},
#endif
        {detail::CommitStep::Renaming, "Другая программа подменила временный файл в момент замены: под именем «",
         "чужой файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        TempDir dir;
        const fs::path file = dir / "отчёт.xlsx";
        std::ofstream(file) << "прежний отчёт";
        Workbook book;
        book.sheet().set_value(1, 1, std::string("новое"));
        detail::set_commit_hook([&](detail::CommitStep step, const fs::path& temporary) {
            if (step != c.step) return;
            std::ofstream(dir / "чужой") << "чужой файл";
            std::error_code ec;
            fs::rename(dir / "чужой", temporary, ec);
            EXPECT_FALSE(ec) << ec.message();
        });
        const std::string message = message_of([&] { book.save(file); });
        detail::set_commit_hook(nullptr);
        EXPECT_TRUE(has(message, c.failure)) << message;
        EXPECT_EQ(contents(file), c.target_holds);
    }
}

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
