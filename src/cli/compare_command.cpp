// caselift-report --compare BASE CASE... [-o FILE.xlsx] [-p UNIT]
//                 [--tolerance PERCENT] [--check]
//
// Reads each case in turn through the report sequence (connect, hide the
// case's window, read every stream once, close), so only one case is open in
// the simulator at a time; compares them and writes one workbook. A case that
// cannot be read stops the run before anything is written.

#include "cli/compare_command.hpp"

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "base/calendar.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "cli/command_line.hpp"
#include "reports/case_comparison.hpp"
#include "reports/comparison_run.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"

namespace caselift::cli {

// Compares two or more cases, the first being the base: parse_compare checks the options,
// target_of settles the workbook's path, and run_compare_command gathers both in a
// ComparisonRequest for reports::run_comparison. That call reads the cases and writes the
// workbook, while two hooks print each case's heading and details. A UsageError raised during
// preparation ends as status 2 with the usage line; a failure of the run ends as status 1. The
// tolerance goes both into the request and into the printed summary, and the two must agree.
const std::string_view kCompareHelp = R"(
Сравнение кейсов:
  caselift-report --compare БАЗА КЕЙС... [-o ФАЙЛ.xlsx] [-p ЕДИНИЦА]
                  [--tolerance ПРОЦЕНТ] [--check]

Читает базовый кейс и измененные кейсы по одному (подключается, скрывает окно
кейса, читает все материальные потоки, закрывает кейс) и записывает одну
книгу сравнения: лист «Сравнение» — по строке на поток и параметр (шесть
свойств и массовые доли компонентов) со значением базы и, для каждого
измененного кейса, его значением, Δ и Δ %; лист «Сводка» — допуск, сведения о
кейсах, добавленные и удаленные потоки и компоненты, число отличающихся
значений и наибольшее изменение. Потоки и компоненты сопоставляются по имени.

  -o, --output=ФАЙЛ         записать книгу в ФАЙЛ; без -o книга записывается
                            рядом с базовым кейсом: ИМЯ-сравнение.xlsx
  -p, --pressure-unit=ЕДИНИЦА
                            единица давления, как для книг с данными потоков
      --tolerance=ПРОЦЕНТ   относительное изменение, с которого значение
                            считается отличающимся (по умолчанию 1)
      --check               код завершения 3, если есть отличия

Значение отличается, если его относительное изменение не меньше допуска, если
оно изменилось с нуля, если его Δ или Δ % не помещается в число (переполнение)
или если его дает только один из двух кейсов.

Код завершения: 0 — книга записана; 1 — кейс не удалось открыть или
прочитать либо книгу не удалось сохранить (книга не записывается); 2 — ошибка
в командной строке; 3 — с --check: книга записана, и есть отличающиеся
значения либо добавленные или удаленные потоки или компоненты.
)";

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "caselift-report";
constexpr std::string_view kUsage =
    "Использование: caselift-report --compare БАЗА КЕЙС... [-o ФАЙЛ.xlsx] [-p ЕДИНИЦА] [--tolerance ПРОЦЕНТ] "
    "[--check]";

// The defaults here are what a line with only cases gets. An absent output asks for a name
// proposed from the base case; with help set, cases stays empty and must not be passed to
// target_of.
struct CompareOptions {
    std::vector<std::string> cases;  // the base first
    std::optional<std::string> output;
    std::string pressure_unit{labels::kDefaultPressureUnit};
    double tolerance_percent = reports::kDefaultTolerancePercent;
    bool check = false;
    bool help = false;
};

CompareOptions parse_compare(const std::vector<std::string>& args) {
    cxxopts::Options declared("caselift-report --compare");
    auto add = declared.add_options();
    add("compare", "");
    add("o,output", "", cxxopts::value<std::string>());
    // This mode has no use for -d. It is declared so that the reader accepts it and the callback
    // can answer with a message pointing to -o, instead of the general one for an unknown option.
    add("d,directory", "", cxxopts::value<std::string>());
    add("p,pressure-unit", "", cxxopts::value<std::string>());
    add("tolerance", "", cxxopts::value<std::string>());
    add("check", "");
    add("h,help", "");

    CompareOptions options;
    std::vector<std::string> operands =
        read_options(declared, args, [&](const std::string& name, const std::string& value) {
            if (name == "output") options.output = value;
            if (name == "directory")
                throw UsageError{"-d не используется с --compare: книга сравнения одна, ее путь задает -o"};
            if (name == "pressure-unit") options.pressure_unit = value;
            if (name == "tolerance") {
                // Checked while the options are being taken, so the first bad one in the order
                // given is reported. "--tolerance abc --help" therefore ends in a usage error, not
                // in the help, and a bad tolerance is named before an unknown option that follows
                // it.
                const auto percent = reports::parse_tolerance_percent(value);
                if (!percent) throw UsageError{reports::bad_tolerance_text(value)};
                options.tolerance_percent = *percent;
            }
            if (name == "check") options.check = true;
            if (name == "help") options.help = true;
        });
    if (options.help) return options;
    options.cases = std::move(operands);

    if (options.cases.size() < 2) throw UsageError{"для сравнения нужны базовый кейс и хотя бы один измененный кейс"};
    check_pressure_unit(options.pressure_unit);
    if (options.output && options.output->empty()) throw UsageError{"пустое имя книги в -o"};
    return options;
}

// Where the workbook goes, refused (before any case is opened) when the run
// cannot be made: too many cases, or a workbook that would be the file of a
// case of the run, however its path is spelt.
fs::path target_of(const CompareOptions& options) {
    const std::string& base = options.cases.front();
    fs::path target;
    if (options.output) {
        target = path_from_utf8(*options.output);
    } else if (const auto proposed = reports::proposed_comparison_workbook(base)) {
        target = *proposed;
    } else {
        throw UsageError{"для активного кейса (" + base + ") укажите книгу сравнения (-o)"};
    }
    target = absolute_workbook(target);
    // Gets the whole list, not just the base, because the workbook must not replace a changed case
    // either. The path is already absolute at this point.
    if (auto refusal = reports::comparison_refusal(options.cases, target)) throw UsageError{std::move(*refusal)};
    return target;
}

}  // namespace

// The program asks this before is_balance_command, so a line with both words comes here, where
// --balance is not declared and is refused.
bool is_compare_command(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--compare") return true;
    return false;
}

int run_compare_command(std::vector<std::string>& args, void (*print_case)(const Caselift&)) {
    CompareOptions options;
    reports::ComparisonRequest request;
    try {
        options = parse_compare(args);
        if (options.help) {
            std::cout << kCompareHelp.substr(1);
            return 0;
        }
        request.workbook = target_of(options);
        request.options.tolerance_percent = options.tolerance_percent;
        try {
            // Taken before the run, so a time that cannot be had stops the command while no case
            // is open. The Error is turned into a UsageError to reach the handler below and give
            // status 2; otherwise it would leave this function uncaught.
            request.options.made_at = reports::comparison_time();
        } catch (const Error& e) {
            throw UsageError{e.message()};
        }
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << console_visible(e.message) << '\n' << kUsage << '\n';
        return 2;
    }
    // Copied, not moved: options is still read after the run for the tolerance and for --check.
    request.cases = options.cases;
    request.pressure_unit = options.pressure_unit;

    reports::ComparisonHooks hooks;
    hooks.case_started = [](std::size_t number, std::size_t, const std::string& case_path) {
        // Numbers count from 1, so the blank line separates cases without leading the output: with
        // three cases it comes before the second and the third.
        if (number > 1) std::cout << '\n';
        std::cout << "Кейс: " << console_visible(case_path) << '\n';
    };
    hooks.connected = [print_case](const Caselift& connected) {
        print_case(connected);
        // Reading the streams follows and may take long; the flush shows the case's details before
        // it starts.
        std::cout.flush();
    };
    try {
        const reports::ComparisonOutcome outcome = reports::run_comparison(request, hooks);
        for (const std::string& line : reports::comparison_summary(outcome, options.tolerance_percent))
            std::cout << console_visible(line) << '\n';
        std::cout << '\n' << "Книга сравнения записана: " << console_visible(utf8_of(request.workbook)) << '\n';
        // The workbook is already written here, so 3 is a finding, not a failure. Differences
        // without --check give 0, as does --check when nothing differs.
        return options.check && outcome.any_difference ? 3 : 0;
    } catch (...) {
        // Pushes out the case lines still buffered, so that the error appears after the case it
        // belongs to when both streams go to one place.
        std::cout.flush();
        std::cerr << console_visible(current_error().message()) << '\n' << "Книга сравнения не записана\n";
        return 1;
    }
}

}  // namespace caselift::cli
