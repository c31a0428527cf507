// A save either writes a complete workbook or fails and leaves the older file
// as it was: writes that fail midway, targets that are not files, permissions
// and owners, temporary files left by interrupted saves. Read back with
// openpyxl and, once, LibreOffice.
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "workbook/replace_file.hpp"
#include "failure_text.hpp"
#include "xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "base/win32.hpp"
#else
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "child_process.hpp"
#endif

namespace caselift::workbook {
namespace {

namespace fs = std::filesystem;
using caselift::testing::contents;
using caselift::testing::entries;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;

using caselift::testing::has;
using caselift::testing::starts_with;

[[maybe_unused]] constexpr auto message_of = caselift::testing::outcome_of;

// Rows of text and numbers; large enough that the writer's scratch files
// are many times the size of the finished package.
[[maybe_unused]] void fill_report(Sheet& sheet, std::int64_t rows = 300, std::int64_t cols = 20) {
    for (std::int64_t r = 1; r <= rows; ++r) {
        sheet.set_value(r, 1, "Поток №" + std::to_string(r));
        sheet.set_fill(r, 1, Fill{"D9E1F2"});
        for (std::int64_t c = 2; c <= cols; ++c) sheet.set_value(r, c, static_cast<double>(r * 1000 + c) + 0.25);
    }
}

// Every cell of the sheet, as openpyxl reads it, against the model.
[[maybe_unused]] void expect_complete(const fs::path& file, const Sheet& sheet) {
    const XlsxDump dump(file);
    std::map<std::pair<std::int64_t, std::int64_t>, json> read;
    for (const auto& c : dump.sheet().at("cells")) read[{c.at("row"), c.at("col")}] = c.at("value");
    for (std::int64_t r = 1; r <= sheet.max_row(); ++r)
        for (std::int64_t c = 1; c <= sheet.max_col(); ++c) {
            const CellValue& v = sheet.value(r, c);
            const json got = read.count({r, c}) ? read[{r, c}] : json();
            if (const auto* t = std::get_if<std::string>(&v)) {
                ASSERT_EQ(got, *t) << r << "," << c;
            } else if (const auto* d = std::get_if<double>(&v)) {
                ASSERT_EQ(got, *d) << r << "," << c;
            } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
                ASSERT_EQ(got, *i) << r << "," << c;
            }
        }
}

#ifndef _WIN32

struct ChildOutcome {
    std::string message;  // the save's failure text, or "<no failure>"
    std::string errors;   // what reached the standard error stream
};

// Runs `save` in a child process whose files may grow to `limit` bytes (the
// signal such a write raises ignored, as a full disk gives no signal).
ChildOutcome save_with_file_size_limit(const std::function<void()>& save, rlim_t limit) {
    const caselift::testing::ChildResult child = caselift::testing::in_child(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            caselift::testing::limit_file_size(limit);
            return message_of(save);
        },
        true);
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0)
        throw std::runtime_error("the saving child crashed");
    return {child.text, child.errors};
}

// The command that has LibreOffice export the first sheet of `file` as CSV
// (every text quoted, UTF-8) into `work`/csv, with a profile of its own in
// `work`.
std::string libreoffice_csv_command(const fs::path& file, const fs::path& work) {
    return "HOME='" + work.string() + "' soffice -env:UserInstallation=file://" + (work / "lo").string() +
           " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir '" +
           (work / "csv").string() + "' '" + file.string() + "' >/dev/null 2>&1";
}

// The uncompressed size of the package's largest part (the sheet).
std::uintmax_t largest_part(const fs::path& file) {
    const std::string cmd = "/usr/bin/python3 -c 'import sys, zipfile; "
                            "print(max(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' '" +
                            file.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    const bool ok = p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr;
    if (p != nullptr) pclose(p);
    if (!ok) throw std::runtime_error("cannot read " + file.string());
    return std::stoull(buf);
}

// The file size limit stands in for a full disk at every stage of a save:
// while the writer sends the rows through its scratch file, while it
// assembles the sheet from it (writes it does not check: the package then
// looks sound but holds a sheet cut short), and with room for all. Each limit
// gives either the complete workbook or a failure that names the reason,
// keeps the older file byte for byte, leaves no temporary file and prints
// nothing of the writer's own. (Below the package's size every limit already
// stops the scratch files, which are larger; the package's own writes
// failing are shown by the tmpfs test.)
TEST(FailedWrites, EveryFileSizeLimitGivesACompleteWorkbookOrAFailureThatKeepsTheOlderFile) {
    TempDir dir;
    const fs::path file = dir / "книга.xlsx";
    Workbook older;
    older.sheet().set_value(1, 1, std::string("старое"));
    older.save(file);
    const std::string older_bytes = contents(file);

    Workbook book;
    fill_report(book.sheet());
    const fs::path probe = dir / "проба.xlsx";
    book.save(probe);
    const auto package = fs::file_size(probe);
    const auto scratch = largest_part(probe);
    fs::remove(probe);
    ASSERT_GT(scratch, 2 * package) << "the fixture must make the scratch files outgrow the package";

    struct Limit {
        const char* where;
        std::uintmax_t bytes;
        bool fits;
    };
    const std::vector<Limit> limits = {
        {"the first kilobyte", 1024, false},
        {"half the package", package / 2, false},
        {"a byte short of the package", package - 1, false},
        {"between the package and the sheet", (package + scratch) / 2, false},
        {"a byte short of the assembled sheet", scratch - 1, false},
        {"room for everything", scratch + 64 * 1024, true},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(std::string(limit.where) + ": " + std::to_string(limit.bytes) + " bytes");
        const ChildOutcome outcome = save_with_file_size_limit([&] { book.save(file); }, limit.bytes);
        EXPECT_EQ(outcome.errors, "") << "the writer's own lines stay off the console";
        if (limit.fits) {
            EXPECT_EQ(outcome.message, "<no failure>");
            expect_complete(file, book.sheet());
            older.save(file);  // the next limit starts from the older file again
            continue;
        }
        EXPECT_TRUE(starts_with(outcome.message, "Не удалось сохранить книгу «")) << outcome.message;
        EXPECT_TRUE(has(outcome.message, "Не удалось записать файл книги: ")) << outcome.message;
        EXPECT_TRUE(has(outcome.message, "Превышен допустимый размер файла")) << outcome.message;
        EXPECT_EQ(contents(file), older_bytes);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"книга.xlsx"});
    }
}

// A full disk, as a user meets it: a small tmpfs holding a good report. Runs
// only where the test may mount one (root, no container restriction). The
// workbook that fits is also opened by LibreOffice.
TEST(FailedWrites, AFullDiskKeepsTheOlderReport) {
    TempDir dir;
    const fs::path disk = dir / "диск";
    fs::create_directory(disk);
    const std::string mount = "mount -t tmpfs -o size=640k caselift-test '" + disk.string() + "' 2>/dev/null";
    if (geteuid() != 0 || std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        fs::path disk;
        ~Unmount() { (void)!std::system(("umount -l '" + disk.string() + "'").c_str()); }
    } unmount{disk};

    const fs::path file = disk / "отчёт.xlsx";
    Workbook older;
    fill_report(older.sheet(), 20, 5);
    older.save(file);
    const std::string older_bytes = contents(file);

    Workbook big;  // its scratch files do not fit beside the report
    fill_report(big.sheet(), 800, 40);
    const std::string message = message_of([&] { big.save(file); });
    EXPECT_TRUE(starts_with(message, "Не удалось сохранить книгу «")) << message;
    EXPECT_TRUE(has(message, "Недостаточно места на диске")) << message;
    EXPECT_EQ(contents(file), older_bytes);
    EXPECT_EQ(entries(disk), std::set<std::string>{"отчёт.xlsx"});

    Workbook fits;
    fill_report(fits.sheet(), 100, 10);
    EXPECT_EQ(message_of([&] { fits.save(file); }), "<no failure>");
    expect_complete(file, fits.sheet());

    // LibreOffice reads every row, not a silently shortened sheet.
    ASSERT_EQ(std::system(libreoffice_csv_command(file, dir.path()).c_str()), 0);
    std::ifstream csv(dir / "csv" / "отчёт.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.back().substr(0, lines.back().find(',')), "\"Поток №100\"");
    EXPECT_EQ(lines.back().substr(lines.back().rfind(',') + 1), "100010.25");
}

// A target that exists and is not a regular file is never replaced: the
// device, the pipe or the socket stays what it was.
TEST(SaveTargets, NonRegularTargetsAreRefused) {
    TempDir dir;
    const fs::path fifo = dir / "канал.xlsx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket_path = dir / "гнездо.xlsx";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const fs::path link = dir / "ссылка.xlsx";
    fs::create_symlink(fifo, link);

    Workbook book;
    book.sheet().set_value(1, 1, std::string("x"));
    struct Case {
        fs::path target;
        fs::file_type kept;
    };
    for (const Case& c : {Case{fifo, fs::file_type::fifo}, Case{socket_path, fs::file_type::socket},
                          Case{link, fs::file_type::fifo}, Case{"/dev/null", fs::file_type::character}}) {
        SCOPED_TRACE(c.target.string());
        const std::string message = message_of([&] { book.save(c.target); });
        EXPECT_TRUE(starts_with(message, "Не удалось сохранить книгу «")) << message;
        EXPECT_TRUE(has(message, "не обычный файл")) << message;
        EXPECT_EQ(fs::status(c.target).type(), c.kept);
    }
    close(sock);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"канал.xlsx", "гнездо.xlsx", "ссылка.xlsx"}));
}

// Replacing a report keeps what the user set on it: its permission bits, its
// owner (when the process may set it) and a symbolic link that leads to it.
TEST(SaveTargets, ReplacingKeepsPermissionsOwnerAndSymbolicLinks) {
    TempDir dir;
    const fs::path file = dir / "отчёт.xlsx";
    Workbook book;
    book.sheet().set_value(1, 1, std::string("первое"));

    for (const mode_t mode : {0600, 0640, 0664, 0444}) {
        SCOPED_TRACE(mode);
        book.save(file);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        book.save(file);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        fs::remove(file);
    }

    // A new file gets the usual mode for new files.
    const mode_t mask = umask(022);
    umask(mask);
    book.save(file);
    struct stat fresh {};
    ASSERT_EQ(stat(file.c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 0777, 0666 & ~mask);

    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), 12345, 23456), 0);
        book.save(file);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }

    const fs::path link = dir / "ссылка.xlsx";
    fs::create_symlink(file, link);
    book.sheet().set_value(1, 1, std::string("второе"));
    book.save(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(XlsxDump(file).value(1, 1), "второе");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"отчёт.xlsx", "ссылка.xlsx"}));
}

// Rows of a CSV text in which every field is quoted: one vector per row.
std::vector<std::vector<std::string>> quoted_csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// The cells of the first sheet as LibreOffice reads them, through its CSV
// export (every text quoted, UTF-8): one vector per row.
std::vector<std::vector<std::string>> libreoffice_rows(const fs::path& file, const fs::path& work) {
    if (std::system(libreoffice_csv_command(file, work).c_str()) != 0) throw std::runtime_error("soffice failed");
    fs::path csv = work / "csv" / file.filename();
    csv.replace_extension(".csv");
    return quoted_csv_rows(contents(csv));
}

// The cells of the first sheet as Gnumeric reads them, through its text
// export (every field quoted, UTF-8), and what Gnumeric wrote to its
// standard error while it read the workbook and saved it again in its own
// format (where it complains about characters it will not write).
struct GnumericRead {
    std::vector<std::vector<std::string>> rows;
    std::string said;
};

GnumericRead gnumeric_rows(const fs::path& file, const fs::path& work) {
    const fs::path out = work / "gnumeric.txt", own = work / "gnumeric.gnumeric", said = work / "gnumeric-said.txt";
    const std::string read = "ssconvert -T Gnumeric_stf:stf_assistant -O 'separator=, quoting-mode=always eol=unix' '" +
                             file.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    const std::string save =
        "ssconvert '" + file.string() + "' '" + own.string() + "' >/dev/null 2>'" + said.string() + "'";
    if (std::system(read.c_str()) != 0 || std::system(save.c_str()) != 0) throw std::runtime_error("ssconvert failed");
    return {quoted_csv_rows(contents(out)), contents(said)};
}

// Every text either reaches the file so that it reads back exactly, or is
// refused naming the cell. Control characters that XML cannot hold travel
// as "_xHHHH_" groups, and a literal group keeps its underscore as
// "_x005F_", so that LibreOffice (and Excel), which turn such groups back
// into characters, read the text as it was; U+FFFE and U+FFFF cannot travel
// and are refused. openpyxl and Gnumeric read every other text exactly too
// (TAB, LF, CR and DEL among them); groups they show as they are, which is
// their limit. Gnumeric complains of nothing but DEL, which it drops when it
// saves a workbook in its own XML.
TEST(CellTexts, EveryTextReadsBackExactlyOrIsRefused) {
    struct Text {
        std::string label, text;
        bool without_groups;  // so every reader reads it exactly
    };
    std::vector<Text> kept = {
        // (CR LF is kept too, but LibreOffice folds it into LF in its cells.)
        {"TAB", "a\tb", true},
        {"LF", "a\nb", true},
        {"CR", "a\rb", true},
        {"CR alone", "\r", true},
        {"CR first and last", "\rab\r", true},
        {"DEL",
         "a\x7F"
         "b",
         true},
        {"C1 NEL", "a\u0085b", true},
        {"U+FFFD", "a\uFFFDb", true},
        {"U+10FFFF", "a\U0010FFFFb", true},
        {"a literal group", "Поток_x000D_1", false},
        {"the underscore's own group", "_x005F_", false},
        {"an escaped group", "_x005F_x000D_", false},
        {"groups back to back", "_x0041_x0042_", false},
        {"a group completed by an escaped control", "_x0041\x01", false},
        {"capital X", "_X000D_", true},
        {"lower-case hex", "_x000d_", false},
        {"a short group", "_x00D_", false},
        {"a one-digit group", "a_xD_b", false},
        {"doubled underscores", "__x000D__", false},
        {"markup", "<&>\"'", true},
        {"CDATA end", "]]>", true},
    };
    for (int c = 1; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            kept.push_back({"control " + std::to_string(c), "a" + std::string(1, static_cast<char>(c)) + "b", false});

    TempDir dir;
    Workbook book;
    Sheet& sheet = book.sheet();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        sheet.set_value(static_cast<std::int64_t>(i + 1), 1, kept[i].text);
        sheet.set_value(static_cast<std::int64_t>(i + 1), 2, std::int64_t{1});  // a row LibreOffice cannot drop
    }
    for (const std::string& refused : {std::string("\uFFFE"), std::string("Поток \uFFFF")}) {
        const std::string message = message_of([&] { sheet.set_value(1, 3, refused); });
        EXPECT_TRUE(has(message, "нельзя записать в книгу (строка 1, столбец 3)")) << message;
        EXPECT_TRUE(has(message, "U+FFF")) << message;
    }
    EXPECT_FALSE(sheet.has_cell(1, 3)) << "a refused value leaves the sheet as it was";
    EXPECT_TRUE(has(message_of([&] { sheet.set_number_format(1, 2, "0.00\x01"); }), "U+0001"));
    EXPECT_TRUE(has(message_of([&] { sheet.set_title("Лист\n1"); }), "Недопустимое название листа"));

    const fs::path file = dir / "тексты.xlsx";
    book.save(file);
    const auto rows = libreoffice_rows(file, dir.path());
    const XlsxDump openpyxl(file);
    const GnumericRead gnumeric = gnumeric_rows(file, dir.path());
    ASSERT_EQ(rows.size(), kept.size());
    ASSERT_EQ(gnumeric.rows.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kept[i].label);
        ASSERT_FALSE(rows[i].empty());
        EXPECT_EQ(rows[i][0], kept[i].text);
        if (!kept[i].without_groups) continue;
        EXPECT_EQ(openpyxl.value(static_cast<std::int64_t>(i + 1), 1), kept[i].text);
        ASSERT_FALSE(gnumeric.rows[i].empty());
        EXPECT_EQ(gnumeric.rows[i][0], kept[i].text);
    }
    std::istringstream said(gnumeric.said);
    for (std::string line; std::getline(said, line);)
        if (!line.empty()) {
            EXPECT_TRUE(has(line, "Unknown char 0x7f")) << line;
        }
}

// The limit of a cell text, 32,767 characters, holds for the text as a
// reader gets it back: a text at the limit full of characters that travel
// escaped (a control character as "_x0001_", a literal group's underscore as
// "_x005F_") is saved whole, one character more is refused when set.
TEST(CellTexts, TheLengthLimitCountsTheTextAsItReadsBack) {
    const std::string unit = "a\x01_x0041_";  // 9 characters, 21 once escaped
    std::string text;
    while (text.size() + unit.size() <= kMaxTextLength) text += unit;
    text.append(kMaxTextLength - text.size(), 'z');
    TempDir dir;
    Workbook book;
    book.sheet().set_value(1, 1, text);
    book.sheet().set_value(1, 2, std::int64_t{1});  // a row LibreOffice cannot drop
    EXPECT_TRUE(has(message_of([&] { book.sheet().set_value(2, 1, text + "z"); }), "длиннее 32767 символов"));
    const fs::path file = dir / "длинный текст.xlsx";
    ASSERT_EQ(message_of([&] { book.save(file); }), "<no failure>");
    const auto rows = libreoffice_rows(file, dir.path());
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_FALSE(rows[0].empty());
    EXPECT_EQ(rows[0][0].size(), text.size());
    EXPECT_TRUE(rows[0][0] == text) << "the text read back differs";
}

// Every number reads back as the same double, also one that needs 17
// significant digits (the writer itself prints 16).
TEST(CellNumbers, EveryNumberReadsBackAsTheSameDouble) {
    const std::vector<double> numbers = {
        0.1 + 0.2,
        1.2345678901234567e19,
        1.0 / 3.0,
        123456789.12345678,
        2.2250738585072014e-308,
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
        0.1,
        -0.0,
        25.0,
        9007199254740993.0 - 2.0,
    };
    TempDir dir;
    Workbook book;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        book.sheet().set_value(static_cast<std::int64_t>(i + 1), 1, numbers[i]);
        book.sheet().set_value(static_cast<std::int64_t>(i + 1), 2, "строка " + std::to_string(i + 1));
    }
    book.sheet().set_value(1, 3, std::int64_t{9007199254740992});
    const fs::path file = dir / "числа.xlsx";
    book.save(file);
    const XlsxDump dump(file);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const json v = dump.value(static_cast<std::int64_t>(i + 1), 1);
        ASSERT_TRUE(v.is_number()) << i;
        EXPECT_EQ(v.get<double>(), numbers[i]) << std::setprecision(17) << numbers[i];
        EXPECT_EQ(dump.value(static_cast<std::int64_t>(i + 1), 2), "строка " + std::to_string(i + 1));
    }
    EXPECT_EQ(dump.value(1, 3), 9007199254740992);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"числа.xlsx"});
}

// Zero goes into the file without a sign, as a value and as a formula's
// result: LibreOffice keeps the sign of a "-0" it reads, other readers read
// 0, and no reader should show a minus for a value rounded to 0.
TEST(CellNumbers, ZeroIsWrittenWithoutASign) {
    TempDir dir;
    Workbook book;
    book.sheet().set_value(1, 1, -0.0);
    book.sheet().set_value(1, 2, Formula("=A1", -0.0));
    const fs::path file = dir / "нули.xlsx";
    book.save(file);
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys, zipfile; "
        "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"xl/worksheets/sheet1.xml\").decode())' '" +
        file.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string sheet;
    for (int c; (c = std::fgetc(p)) != EOF;) sheet += static_cast<char>(c);
    pclose(p);
    EXPECT_TRUE(has(sheet, "<c r=\"A1\"><v>0</v></c>")) << sheet;
    EXPECT_TRUE(has(sheet, "<f>A1</f><v>0</v>")) << sheet;
    EXPECT_FALSE(has(sheet, "-0<")) << sheet;
}

// Many numbers that need 17 significant digits: 200,000 cells, each read
// back by openpyxl as the double it was (Python's arithmetic makes the same
// doubles). How the time grows with their number: bench_save_numbers.
TEST(CellNumbers, TwoHundredThousandNumbersOfSeventeenDigitsReadBack) {
    constexpr std::int64_t kRows = 2000, kCols = 100;
    TempDir dir;
    Workbook book;
    for (std::int64_t r = 1; r <= kRows; ++r)
        for (std::int64_t c = 1; c <= kCols; ++c)
            book.sheet().set_value(r, c, static_cast<double>(r) / 7.0 + static_cast<double>(c) * 0.1);
    const fs::path file = dir / "числа.xlsx";
    ASSERT_EQ(message_of([&] { book.save(file); }), "<no failure>");
    const std::string check =
        "/usr/bin/python3 -c '\n"
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
        "bad = cells = long = 0\n"
        "for row in ws.iter_rows():\n"
        "    for cell in row:\n"
        "        cells += 1\n"
        "        want = cell.row / 7.0 + cell.column * 0.1\n"
        "        bad += cell.value != want\n"
        "        long += len(repr(want).replace(\"-\", \"\").replace(\".\", \"\").lstrip(\"0\")) >= 17\n"
        "print(cells, bad, long)\n"
        "' '" +
        file.string() + "'";
    FILE* p = popen(check.c_str(), "r");
    ASSERT_NE(p, nullptr);
    long cells = 0, bad = 0, long_ones = 0;
    const int read = std::fscanf(p, "%ld %ld %ld", &cells, &bad, &long_ones);
    pclose(p);
    ASSERT_EQ(read, 3);
    EXPECT_EQ(cells, kRows * kCols);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(long_ones, kRows * kCols / 4) << "the fixture must be rich in numbers of 17 digits";
}

#endif  // file size limits, devices, pipes and owners are POSIX ones

// A temporary file of an interrupted save of the same target is removed once
// it is old enough that no running save can own it; anything else stays.
TEST(SaveTargets, StaleTemporaryFilesOfTheSameTargetAreRemoved) {
    TempDir dir;
    const auto make = [&](const std::string& name, std::chrono::minutes age) {
        std::ofstream(dir / name) << "обрывок";
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - age);
    };
    make(".~отчёт.xlsx.0123456789abcdef.tmp", std::chrono::minutes(120));   // stale: removed
    make(".~отчёт.xlsx.fedcba9876543210.tmp", std::chrono::minutes(1));     // may be running: kept
    make(".~другой.xlsx.0123456789abcdef.tmp", std::chrono::minutes(120));  // another target: kept
    make(".~отчёт.xlsx.00000000000000AB.tmp", std::chrono::minutes(120));   // not our pattern: kept
    make("отчёт.xlsx.tmp", std::chrono::minutes(120));

    Workbook book;
    book.sheet().set_value(1, 1, std::int64_t{1});
    book.save(dir / "отчёт.xlsx");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"отчёт.xlsx", ".~отчёт.xlsx.fedcba9876543210.tmp",
                                                          ".~другой.xlsx.0123456789abcdef.tmp",
                                                          ".~отчёт.xlsx.00000000000000AB.tmp", "отчёт.xlsx.tmp"}));
}

// The cleanup a program's signal handler calls removes the temporary file of
// a save in flight and nothing else.
TEST(SaveTargets, TheSignalCleanupRemovesTheTemporaryFilesOfSavesInFlight) {
    TempDir dir;
    std::ofstream(dir / "отчёт.xlsx") << "прежний";
    {
        detail::ReplacementFile in_flight(dir / "отчёт.xlsx");
        ASSERT_TRUE(fs::exists(in_flight.path()));
        EXPECT_TRUE(detail::is_temporary_name_for(in_flight.path(), dir / "отчёт.xlsx"));
        remove_unfinished_saves();
        EXPECT_FALSE(fs::exists(in_flight.path()));
    }
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"отчёт.xlsx"});
    EXPECT_EQ(contents(dir / "отчёт.xlsx"), "прежний");
    remove_unfinished_saves();  // nothing in flight: nothing happens
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"отчёт.xlsx"});
}

#ifdef _WIN32
// A report held open by another program (as Excel holds the one it shows)
// cannot be replaced: the save fails with the reason and leaves the older
// file and no temporary file.
TEST(SaveTargets, AReportHeldOpenStaysAsItWas) {
    TempDir dir;
    const fs::path file = dir / "отчёт.xlsx";
    std::ofstream(file) << "прежний";
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Workbook book;
    book.sheet().set_value(1, 1, std::int64_t{1});
    const std::string message = message_of([&] { book.save(file); });
    CloseHandle(held);
    EXPECT_TRUE(starts_with(message, "Не удалось сохранить книгу «")) << message;
    EXPECT_TRUE(has(message, "Не удалось заменить файл: ")) << message;
    EXPECT_EQ(contents(file), "прежний");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"отчёт.xlsx"});
    book.save(file);  // released: the save goes through
    EXPECT_NE(contents(file), "прежний");
}
#endif

}  // namespace
}  // namespace caselift::workbook
