// caselift-report: writes the stream data workbook of one or more simulation
// cases without the window, for batch work and machines without a display.
//
// Every text that comes from outside (paths, case titles, failure texts) is
// printed through console_visible, so it cannot act on the terminal.
//
// Each case goes through the window's report command (run_report): connect
// and open the case, hide its window, export, and close the case whether or
// not the export succeeded. A failure to connect or to hide the window skips
// the export and the close.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "base/file_identity.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "cli/balance_command.hpp"
#include "cli/command_line.hpp"
#include "cli/compare_command.hpp"
#include "cli/interrupted_saves.hpp"
#include "progress_line.hpp"
#include "reports/report_run.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgram = "caselift-report";
constexpr std::string_view kUsage = "Использование: caselift-report КЕЙС... [-o ФАЙЛ.xlsx | -d КАТАЛОГ] [-p ЕДИНИЦА]";
constexpr std::string_view kWorkbookExtension = ".xlsx";
// The project's version, as the release's file name carries it.
constexpr std::string_view kVersion = CASELIFT_VERSION;

constexpr std::string_view kHelp = R"(Использование: caselift-report КЕЙС... [-o ФАЙЛ.xlsx | -d КАТАЛОГ] [-p ЕДИНИЦА]

Создает книгу Excel с данными материальных потоков для каждого указанного
кейса HYSYS — ту же, что создает кнопка «Создать отчет» в окне программы, —
без окна и без участия пользователя.

КЕЙС — путь к файлу кейса (.hsc) или слово active (в любом регистре):
активный кейс, открытый в HYSYS. Можно указать несколько кейсов.

Параметры:
  -o, --output=ФАЙЛ         записать книгу в ФАЙЛ; только для одного кейса
  -d, --directory=КАТАЛОГ   записать книги в КАТАЛОГ, по одной на кейс; книга
                            называется как файл кейса, с расширением .xlsx
                            (для active — active.xlsx); каталог создается,
                            если его нет
  -p, --pressure-unit=ЕДИНИЦА
                            единица давления: kPa (по умолчанию), bar, kg/cm2
                            (кгс/см2, абсолютное) или kg/cm2_g (кгс/см2,
                            избыточное)
  -h, --help                показать эту справку и выйти
      --version             показать версию программы и выйти

Без -o и -d книга записывается рядом с файлом кейса: то же имя с расширением
.xlsx. Для active без файла кейса нужно указать -o или -d. Существующая книга
заменяется. Два кейса, книги которых попали бы в один файл, — ошибка.

Для каждого кейса программа подключается к HYSYS и открывает кейс, скрывает
его окно, записывает книгу и закрывает кейс (также если запись не удалась).
Если подключиться или скрыть окно не удалось, книга не записывается, а кейс
не закрывается. Неудача с одним кейсом не останавливает остальные.

Для каждого кейса выводятся сведения о нем (название кейса, термодинамический
пакет, число компонентов и материальных потоков) и путь записанной книги;
сообщения об ошибках выводятся в стандартный поток ошибок. Если стандартный
поток ошибок — терминал, пока кейс обрабатывается, в нем видна строка хода
работы (номер кейса, шаг и «N из M»); когда кейс закончен, она стирается.

Код завершения: 0 — все книги записаны; 1 — хотя бы одну книгу записать не
удалось; 2 — ошибка в командной строке.
)";

struct Options {
    std::vector<std::string> cases;
    std::optional<std::string> output;     // -o
    std::optional<std::string> directory;  // -d
    std::string pressure_unit{caselift::labels::kDefaultPressureUnit};
    bool help = false;
    bool version = false;
};

struct Job {
    std::string case_path;  // as given: a path or the word active
    fs::path workbook;      // absolute
};

using caselift::in_quotes;
using caselift::cli::absolute_workbook;
using caselift::cli::UsageError;
using caselift::path_from_utf8;
using caselift::utf8_of;

Options parse(const std::vector<std::string>& args) {
    cxxopts::Options declared("caselift-report");
    auto add = declared.add_options();
    add("o,output", "", cxxopts::value<std::string>());
    add("d,directory", "", cxxopts::value<std::string>());
    add("p,pressure-unit", "", cxxopts::value<std::string>());
    add("h,help", "");
    add("version", "");

    Options options;
    std::vector<std::string> operands =
        caselift::cli::read_options(declared, args, [&](const std::string& name, const std::string& value) {
            if (name == "output") options.output = value;
            if (name == "directory") options.directory = value;
            if (name == "pressure-unit") options.pressure_unit = value;
            if (name == "help") options.help = true;
            if (name == "version") options.version = true;
        });
    if (options.help || options.version) return options;
    options.cases = std::move(operands);

    if (options.cases.empty()) throw UsageError{"не указан ни один кейс"};
    caselift::cli::check_pressure_unit(options.pressure_unit);
    if (options.output && options.directory) throw UsageError{"параметры -o и -d нельзя указывать вместе"};
    if (options.output && options.cases.size() > 1)
        throw UsageError{"-o задает книгу для одного кейса; для нескольких кейсов укажите каталог (-d)"};
    if (options.output && options.output->empty()) throw UsageError{"пустое имя книги в -o"};
    if (options.directory && options.directory->empty()) throw UsageError{"пустое имя каталога в -d"};
    return options;
}

// A workbook already planned: where it will be, and for which case.
struct Target {
    std::optional<caselift::FilePlace> place;  // nothing while its folder does not exist (-d makes it)
    fs::path workbook;
    const std::string* case_path;
};

// True when two workbooks of the run would be one file: by the place the
// system leads each path to, so that a folder reached through a link or
// "..", or a link to another workbook, cannot make the second replace the
// first. Folders that do not exist yet (the one -d creates) are told apart
// by their text: nothing in them can be a link.
bool same_workbook(const Target& a, const Target& b) {
    if (a.place && b.place) return caselift::same_place(*a.place, *b.place);
    return !a.place && !b.place && a.workbook == b.workbook;
}

// Where each case's workbook goes. Checked before any case is opened, so a
// usage error leaves the simulator untouched.
std::vector<Job> plan(const Options& options) {
    std::vector<Job> jobs;
    std::vector<Target> targets;
    for (const auto& case_path : options.cases) {
        fs::path workbook;
        if (options.output) {
            workbook = path_from_utf8(*options.output);
        } else if (options.directory) {
            const fs::path name = caselift::is_active_case_word(case_path) ? path_from_utf8(caselift::kActiveCaseWord)
                                                                           : path_from_utf8(case_path).stem();
            workbook = path_from_utf8(*options.directory) / name;
            workbook += path_from_utf8(kWorkbookExtension);
        } else if (caselift::is_active_case_word(case_path)) {
            throw UsageError{"для активного кейса (" + case_path + ") укажите книгу (-o) или каталог (-d)"};
        } else {
            workbook = path_from_utf8(case_path);
            workbook.replace_extension(path_from_utf8(kWorkbookExtension));
        }
        workbook = absolute_workbook(workbook);
        Target target{caselift::file_place(workbook), workbook, &case_path};
        for (const Target& earlier : targets) {
            if (same_workbook(earlier, target))
                throw UsageError{"кейсы " + in_quotes(*earlier.case_path) + " и " + in_quotes(case_path) +
                                 " записали бы одну и ту же книгу " + in_quotes(utf8_of(earlier.workbook))};
        }
        targets.push_back(std::move(target));
        jobs.push_back(Job{case_path, std::move(workbook)});
    }
    // No workbook may replace a case of the run, however its path is spelt
    // (a case file may be named .xlsx, be reached through a link, or be the
    // -o target): refused before anything is written.
    const caselift::CaseFiles case_files(options.cases);
    for (const auto& job : jobs)
        if (auto refusal = case_files.refusal(job.workbook)) throw UsageError{std::move(*refusal)};
    return jobs;
}

// What was found in the case. The importer's own summary labels the case
// title "Файл", which here, under the case's path, would read as a file name;
// this command labels it as the title it is.
void print_case(const caselift::Caselift& importer) {
    std::cout << "Название кейса: " << caselift::console_visible(importer.file_name) << '\n'
              << "Термодинамический пакет: " << caselift::console_visible(importer.thermo_package) << '\n'
              << "Количество компонентов: " << importer.comp_list.size() << '\n'
              << "Количество материальных потоков: " << importer.MatStreamList.size() << '\n';
}

void report_failure(const Job& job) {
    const caselift::Error failure = caselift::current_error();
    std::cerr << caselift::console_visible("Ошибка при обработке кейса " + in_quotes(job.case_path) + ": " +
                                           failure.message())
              << '\n';
}

// One case through the report command. True when its workbook was written.
// `number` of `count` names the case in the line of progress.
bool run(const Job& job, const std::string& pressure_unit, std::size_t number, std::size_t count) {
    std::cout << "Кейс: " << caselift::console_visible(job.case_path) << '\n';
    std::unique_ptr<caselift::Caselift> importer;
    caselift::cli::ProgressLine progress_line;
    caselift::ReportHooks hooks;
    hooks.connected = [&](const caselift::Caselift& connected) {
        progress_line.clear();
        print_case(connected);
    };
    if (progress_line.shown()) {
        hooks.progress = [&](const caselift::ReportProgress& progress) {
            progress_line.show(caselift::case_progress_text(number, count, progress));
        };
    }
    try {
        caselift::run_report({job.case_path, pressure_unit, utf8_of(job.workbook)}, importer, hooks);
    } catch (...) {
        progress_line.clear();
        report_failure(job);
        return false;
    }
    progress_line.clear();
    std::cout << "Книга записана: " << caselift::console_visible(utf8_of(job.workbook)) << '\n';
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    caselift::use_utf8_console();
    caselift::ignore_file_size_signal();
    caselift::cli::remove_unfinished_saves_on_interrupt();
    std::vector<std::string> args = caselift::utf8_arguments(argc, argv);
    if (caselift::cli::is_compare_command(args)) return caselift::cli::run_compare_command(args, print_case);
    if (caselift::cli::is_balance_command(args)) return caselift::cli::run_balance_command(args, print_case);
    Options options;
    std::vector<Job> jobs;
    try {
        options = parse(args);
        if (options.help || options.version) {
            std::cout << kProgram << ' ' << kVersion << '\n';
            if (options.help) std::cout << '\n' << kHelp << caselift::cli::kCompareHelp << caselift::cli::kBalanceHelp;
            return 0;
        }
        jobs = plan(options);
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << caselift::console_visible(e.message) << '\n' << kUsage << '\n';
        return 2;
    }

    if (options.directory) {
        std::error_code ec;
        const fs::path dir = path_from_utf8(*options.directory);
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            std::cerr << kProgram << ": не удалось создать каталог "
                      << caselift::console_visible(in_quotes(*options.directory))
                      << (ec ? ": " + caselift::os_error_text(ec) : std::string()) << '\n';
            return 1;
        }
    }

    bool all_written = true;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (i > 0) std::cout << '\n';
        all_written = run(jobs[i], options.pressure_unit, i + 1, jobs.size()) && all_written;
        std::cout.flush();
    }
    return all_written ? 0 : 1;
}
