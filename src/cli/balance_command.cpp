// caselift-report --balance CASE [-o FILE.xlsx] [-t TEMPLATE.json]
//
// The template is read and checked first, then the case goes through the
// report sequence (connect, hide the case's window, read what the template
// needs, close) and the balance is built and saved.

#include "cli/balance_command.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "cli/command_line.hpp"
#include "progress_line.hpp"
#include "reports/balance_report.hpp"
#include "reports/balance_template.hpp"
#include "reports/report_run.hpp"
#include "simulation/caselift.hpp"

namespace caselift::cli {

// Makes the balance of one case: parse_balance turns the arguments into BalanceOptions, target_of
// derives the workbook's absolute path, and the template is loaded into a local that the run reads
// through a pointer. These steps come before reports::run_balance_report, so a refusal among them
// ends the command without starting the run. UsageError and TemplateError give status 2, another
// failure of the run gives 1. During the run two hooks share one ProgressLine, which is cleared
// before case details, results or errors are printed.
const std::string_view kBalanceHelp = R"(
Материальный баланс:
  caselift-report --balance КЕЙС [-o ФАЙЛ.xlsx] [-t ШАБЛОН.json]

Читает кейс один раз (подключается, скрывает окно кейса, читает потоки,
компоненты и энергетические потоки, закрывает кейс) и записывает книгу
материального баланса для проектной документации: листы «Потоки» (по столбцу
на поток, строки шаблона и состав), «Состав» (по строке на компонент с
молярной массой; для каждого потока кг/ч, % масс., м³/ч при условиях шаблона
и % об.; строка «Итого»), «Энергетические потоки» и, если шаблон называет
входящие и выходящие потоки, «Сведение баланса». Книга готова к печати на
листах A3 с основной надписью. Значение, которого HYSYS не дал, показано
знаком «—».

  -o, --output=ФАЙЛ         записать книгу в ФАЙЛ; без -o книга записывается
                            рядом с кейсом: ИМЯ-баланс.xlsx
  -t, --template=ШАБЛОН     шаблон баланса (JSON); без -t — шаблон по
                            умолчанию (examples/templates/balance.json)

Шаблон проверяется до подключения к HYSYS; ошибка в нем называет файл,
строку и что не так. Поток шаблона, которого нет в кейсе, — тоже ошибка
шаблона; она выясняется после чтения кейса, до записи книги.

Выводятся сведения о кейсе, каждый член, которого нет в HYSYS (с пустыми
строками книги и потоками), нерассчитанные потоки и путь записанной книги.

Код завершения: 0 — книга записана; 1 — кейс не удалось открыть или
прочитать либо книгу не удалось сохранить (книга не записывается); 2 — ошибка
в командной строке или в шаблоне.
)";

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "caselift-report";
constexpr std::string_view kUsage = "Использование: caselift-report --balance КЕЙС [-o ФАЙЛ.xlsx] [-t ШАБЛОН.json]";

// An absent optional means the default (a workbook beside the case, the default template), while a
// present but empty one is refused by parse_balance. With help set, case_path stays empty and must
// not be used.
struct BalanceOptions {
    std::string case_path;
    std::optional<std::string> output;
    std::optional<std::string> template_path;
    bool help = false;
};

// A fault in the line itself wins over --help, because read_options throws before the help test is
// reached. A missing or extra case does not, because those checks come after it.
BalanceOptions parse_balance(const std::vector<std::string>& args) {
    cxxopts::Options declared("caselift-report --balance");
    auto add = declared.add_options();
    // Declared so that the word which chose this mode is accepted here too. It takes no value, so
    // in "--balance a.hsc" the path is left as an operand.
    add("balance", "");
    add("o,output", "", cxxopts::value<std::string>());
    add("t,template", "", cxxopts::value<std::string>());
    add("h,help", "");

    BalanceOptions options;
    std::vector<std::string> operands =
        read_options(declared, args, [&](const std::string& name, const std::string& value) {
            if (name == "output") options.output = value;
            if (name == "template") options.template_path = value;
            if (name == "help") options.help = true;
        });
    if (options.help) return options;
    if (operands.empty()) throw UsageError{"не указан кейс для баланса"};
    if (operands.size() > 1)
        throw UsageError{"баланс составляется для одного кейса, указано " + std::to_string(operands.size())};
    options.case_path = std::move(operands.front());
    if (options.output && options.output->empty()) throw UsageError{"пустое имя книги в -o"};
    if (options.template_path && options.template_path->empty()) throw UsageError{"пустое имя шаблона в -t"};
    return options;
}

// Where the workbook goes, refused (before the case is opened) when it would
// be the case's file or the template's, however its path is spelt.
fs::path target_of(const BalanceOptions& options) {
    fs::path target;
    // -o wins; otherwise a name is proposed from the case's path. There may be no proposal, as for
    // the active case, and then -o is required.
    if (options.output) {
        target = path_from_utf8(*options.output);
    } else if (const auto proposed = reports::proposed_balance_workbook(options.case_path)) {
        target = *proposed;
    } else {
        throw UsageError{"для активного кейса (" + options.case_path + ") укажите книгу баланса (-o)"};
    }
    // Made absolute before the refusal check, so the path that is checked is the one
    // run_balance_report later gets.
    target = absolute_workbook(target);
    if (auto refusal = reports::balance_refusal(options.case_path, options.template_path, target))
        throw UsageError{std::move(*refusal)};
    return target;
}

}  // namespace

// Starts at 1 because args[0] is the program's name, and stops at "--" so that a case file called
// --balance can still be named after it. Whole words are compared: "--balance=x" does not choose
// this mode.
bool is_balance_command(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--balance") return true;
    return false;
}

int run_balance_command(std::vector<std::string>& args, void (*print_case)(const Caselift&)) {
    BalanceOptions options;
    fs::path target;
    // Declared outside the try block because the run below is given its address: it has to live
    // until run_balance_report returns.
    reports::BalanceTemplate balance_template;
    try {
        options = parse_balance(args);
        if (options.help) {
            // The text opens with a line break that sets it apart when it follows the general
            // help; printed alone, it drops that first character.
            std::cout << kBalanceHelp.substr(1);
            return 0;
        }
        target = target_of(options);
        // Checked whole before the simulator is reached.
        balance_template = options.template_path
                               ? reports::read_balance_template(path_from_utf8(*options.template_path))
                               : reports::default_balance_template();
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << console_visible(e.message) << '\n' << kUsage << '\n';
        return 2;
    } catch (const reports::TemplateError& e) {
        std::cerr << kProgram << ": " << console_visible(e.message()) << '\n';
        return 2;
    }

    std::cout << "Кейс: " << console_visible(options.case_path) << '\n';
    ProgressLine progress_line;
    ReportHooks hooks;
    hooks.connected = [&](const Caselift& connected) {
        progress_line.clear();
        print_case(connected);
    };
    // When no line is shown, the progress hook stays unset. A balance has a single case, hence
    // number 1 of 1.
    if (progress_line.shown()) {
        hooks.progress = [&](const ReportProgress& progress) {
            progress_line.show(case_progress_text(1, 1, progress));
        };
    }
    try {
        const reports::BalanceOutcome outcome =
            reports::run_balance_report({options.case_path, utf8_of(target), &balance_template}, hooks);
        progress_line.clear();
        for (const std::string& line : outcome.lines()) std::cout << console_visible(line) << '\n';
        return 0;
    } catch (const reports::TemplateError& e) {
        // The template can still fail once the case has been read, when it names a stream the case
        // lacks. That is status 2, so this handler has to stand ahead of the catch-all, which
        // would return 1.
        progress_line.clear();
        std::cerr << kProgram << ": " << console_visible(e.message()) << '\n' << "Книга баланса не записана\n";
        return 2;
    } catch (...) {
        progress_line.clear();
        std::cerr << console_visible("Ошибка при обработке кейса " + in_quotes(options.case_path) + ": " +
                                     current_error().message())
                  << '\n'
                  << "Книга баланса не записана\n";
        return 1;
    }
}

}  // namespace caselift::cli
