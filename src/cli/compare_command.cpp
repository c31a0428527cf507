// caselift-report --compare BASE CASE... [-o FILE.xlsx] [-p UNIT]
//                 [--tolerance PERCENT] [--check]
//
// Reads each case in turn through the report sequence (connect, hide the
// case's window, read every stream once, close), so only one case is open in
// the simulator at a time; compares them and writes one workbook. A case that
// cannot be read stops the run before anything is written.

#include "cli/compare_command.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/calendar.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "cli/command_line.hpp"
#include "reports/case_comparison.hpp"
#include "reports/comparison_workbook.hpp"
#include "reports/report_run.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"
#include "workbook/workbook.hpp"

namespace caselift::cli {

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
// The workbook's name beside the base case: the case's name and this.
constexpr std::string_view kDefaultNameEnding = "-сравнение.xlsx";
// Set, it fixes the comparison's time (the reproducible-builds convention),
// so that two runs give the same workbook.
constexpr const char* kFixedTimeVariable = "SOURCE_DATE_EPOCH";

struct CompareOptions {
    std::vector<std::string> cases;  // the base first
    std::optional<std::string> output;
    std::string pressure_unit{labels::kDefaultPressureUnit};
    double tolerance_percent = reports::kDefaultTolerancePercent;
    bool check = false;
    bool help = false;
};

// "1", "0.5", "0,5" or "2%": a percentage, not negative.
std::optional<double> parse_percent(std::string text) {
    if (!text.empty() && text.back() == '%') text.pop_back();
    for (char& c : text)
        if (c == ',') c = '.';
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value == 0.0 ? 0.0 : value;  // "-0" is 0
}

CompareOptions parse_compare(std::vector<std::string>& args) {
    std::vector<char*> argv = getopt_arguments(args);
    const int argc = static_cast<int>(args.size());

    enum : int { kCompare = 1000, kTolerance, kCheck };
    static const option kLongOptions[] = {
        {"compare", no_argument, nullptr, kCompare},
        {"output", required_argument, nullptr, 'o'},
        {"directory", required_argument, nullptr, 'd'},
        {"pressure-unit", required_argument, nullptr, 'p'},
        {"tolerance", required_argument, nullptr, kTolerance},
        {"check", no_argument, nullptr, kCheck},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    CompareOptions options;
    for (;;) {
        const int c = getopt_long(argc, argv.data(), ":o:d:p:h", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case kCompare: break;
        case 'o': options.output = optarg; break;
        case 'd': throw UsageError{"-d не используется с --compare: книга сравнения одна, ее путь задает -o"};
        case 'p': options.pressure_unit = optarg; break;
        case kTolerance: {
            const auto percent = parse_percent(optarg);
            if (!percent)
                throw UsageError{"неверный допуск " + in_quotes(optarg) +
                                 ": нужно неотрицательное число процентов, например 1 или 0.5"};
            options.tolerance_percent = *percent;
            break;
        }
        case kCheck: options.check = true; break;
        case 'h': options.help = true; break;
        default: throw UsageError{getopt_failure(c, argv.data())};
        }
    }
    if (options.help) return options;
    for (int i = optind; i < argc; ++i) options.cases.emplace_back(argv[i]);

    if (options.cases.size() < 2) throw UsageError{"для сравнения нужны базовый кейс и хотя бы один измененный кейс"};
    check_pressure_unit(options.pressure_unit);
    if (options.output && options.output->empty()) throw UsageError{"пустое имя книги в -o"};
    // Said before any case is opened.
    if (options.cases.size() - 1 > reports::kMaxChangedCases)
        throw UsageError{"слишком много кейсов: на листе помещаются " + std::to_string(reports::kMaxChangedCases) +
                         " измененных кейсов"};
    return options;
}

// Where the workbook goes, refused (before any case is opened) when it would
// be the file of a case of the run, however its path is spelt.
fs::path target_of(const CompareOptions& options) {
    const std::string& base = options.cases.front();
    fs::path target;
    if (options.output) {
        target = path_from_utf8(*options.output);
    } else if (is_active_case_word(base)) {
        throw UsageError{"для активного кейса (" + base + ") укажите книгу сравнения (-o)"};
    } else {
        target = path_from_utf8(base).parent_path() /
                 path_from_utf8(utf8_of(path_from_utf8(base).stem()) + std::string(kDefaultNameEnding));
    }
    target = absolute_workbook(target);
    if (auto refusal = CaseFiles(options.cases).refusal(target)) throw UsageError{std::move(*refusal)};
    return target;
}

// When the comparison was made: now, or the moment SOURCE_DATE_EPOCH fixes.
CalendarTime comparison_time() {
    const char* fixed = std::getenv(kFixedTimeVariable);
    if (fixed == nullptr || *fixed == '\0') return local_time_now();
    const std::string_view text(fixed);
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError{std::string("неверное значение ") + kFixedTimeVariable + " " + in_quotes(text) +
                         ": нужно число секунд от начала 1970 года"};
    try {
        return utc_time(seconds);
    } catch (const Error& e) {
        throw UsageError{std::string(kFixedTimeVariable) + ": " + e.message()};
    }
}

// A number as the simulator gave it: the shortest form that reads back alike.
std::string number(double value) {
    char text[64];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    return std::string(text, printed.ptr);
}

// The tolerance as a user writes a percentage: plain decimals, the shortest
// that read back alike ("0.000001", "100000"), never an exponent.
std::string plain_number(double value) {
    char text[400];
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, printed.ptr);
}

std::string percent(double relative) { return (relative > 0.0 ? "+" : "") + reports::percent_text(relative) + " %"; }

std::string names(const std::vector<std::string>& list) {
    if (list.empty()) return "нет";
    std::string out;
    for (const auto& name : list) out += (out.empty() ? "" : ", ") + in_quotes(name);
    return out;
}

void print_differences(const CompareOptions& options, const std::vector<CaseSnapshot>& cases,
                       const reports::CaseComparison& comparison) {
    for (std::size_t k = 1; k < cases.size(); ++k) {
        const reports::CaseDifferences& d = comparison.cases[k - 1];
        std::cout << '\n'
                  << console_visible("Кейс " + std::to_string(k) + " " + in_quotes(cases[k].source) + " против базы " +
                                     in_quotes(cases[0].source) + ":")
                  << '\n'
                  << "  Значений с отличием (допуск " << plain_number(options.tolerance_percent)
                  << " %): " << d.values_differing << '\n'
                  << console_visible("  Добавлены потоки: " + names(d.streams_added)) << '\n'
                  << console_visible("  Удалены потоки: " + names(d.streams_removed)) << '\n'
                  << console_visible("  Добавлены компоненты: " + names(d.components_added)) << '\n'
                  << console_visible("  Удалены компоненты: " + names(d.components_removed)) << '\n';
        if (d.largest_changes.empty() && d.overflowed.empty()) {
            std::cout << "  Изменившихся значений нет\n";
            continue;
        }
        if (!d.largest_changes.empty()) std::cout << "  Наибольшие изменения (поток, параметр: база → кейс, Δ %):\n";
        for (const reports::ValueChange& change : d.largest_changes)
            std::cout << console_visible("    " + in_quotes(change.stream) + ", " + change.parameter + ": " +
                                         number(change.base) + " → " + number(change.value) + ", " +
                                         percent(change.relative))
                      << '\n';
        if (!d.overflowed.empty()) std::cout << "  Переполнение Δ или Δ % (поток, параметр: база → кейс):\n";
        for (std::size_t i = 0; i < d.overflowed.size() && i < reports::kLargestChangesKept; ++i) {
            const reports::ValueChange& change = d.overflowed[i];
            std::cout << console_visible("    " + in_quotes(change.stream) + ", " + change.parameter + ": " +
                                         number(change.base) + " → " + number(change.value))
                      << '\n';
        }
        if (d.overflowed.size() > reports::kLargestChangesKept)
            std::cout << "    … (всего " << d.overflowed.size() << ")\n";
    }
}

}  // namespace

bool is_compare_command(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--compare") return true;
    return false;
}

int run_compare_command(std::vector<std::string>& args, void (*print_case)(const Caselift&)) {
    CompareOptions options;
    fs::path target;
    reports::ComparisonOptions comparison_options;
    try {
        options = parse_compare(args);
        if (options.help) {
            std::cout << kCompareHelp.substr(1);
            return 0;
        }
        target = target_of(options);
        comparison_options.tolerance_percent = options.tolerance_percent;
        comparison_options.made_at = comparison_time();
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << console_visible(e.message) << '\n' << kUsage << '\n';
        return 2;
    }

    // One case at a time, each closed before the next is opened.
    std::vector<CaseSnapshot> cases;
    ReportHooks hooks;
    hooks.connected = print_case;
    for (const std::string& case_path : options.cases) {
        if (!cases.empty()) std::cout << '\n';
        std::cout << "Кейс: " << console_visible(case_path) << '\n';
        try {
            cases.push_back(read_case(case_path, options.pressure_unit, hooks));
        } catch (...) {
            std::cerr << console_visible("Ошибка при обработке кейса " + in_quotes(case_path) + ": " +
                                         current_error().message())
                      << '\n'
                      << "Книга сравнения не записана\n";
            return 1;
        }
        std::cout.flush();
    }

    try {
        const reports::CaseComparison comparison = reports::compare_cases(cases, comparison_options);
        reports::comparison_workbook(cases, comparison, comparison_options).save(target);
        print_differences(options, cases, comparison);
        std::cout << '\n' << "Книга сравнения записана: " << console_visible(utf8_of(target)) << '\n';
        return options.check && comparison.any_difference() ? 3 : 0;
    } catch (...) {
        std::cerr << console_visible(current_error().message()) << '\n' << "Книга сравнения не записана\n";
        return 1;
    }
}

}  // namespace caselift::cli
