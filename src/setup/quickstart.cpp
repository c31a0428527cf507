// The setup launcher's steps, its command line and its exit statuses.
#include "quickstart.hpp"

#include <array>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.hpp"
#include "base/text.hpp"
#include "gui/gui_main.h"

namespace caselift::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgram = "caselift-setup";

// 60 equals signs / 60 full blocks: the rules of headers and banners.
std::string rule(std::string_view unit) {
    std::string line;
    for (int i = 0; i < 60; ++i) line += unit;
    return line;
}

// `text` followed by blanks up to `width` characters.
std::string padded(std::string_view text, std::size_t width) {
    std::string result(text);
    for (std::size_t n = code_points(text); n < width; ++n) result += ' ';
    return result;
}

// `text` in double quotes, as a command line or a list of arguments shows it.
std::string in_double_quotes(std::string_view text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

// A failed child process: its argument list and how it ended.
std::string describe_exit(const fs::path& program, const std::vector<std::string>& args, const ChildExit& exit) {
    // Appended piece by piece: "[" + std::string trips GCC 12's -Wrestrict at -O3.
    std::string list = "[";
    list += in_double_quotes(utf8_of(program));
    for (const auto& arg : args) list += ", " + in_double_quotes(arg);
    list += "]";
    if (exit.signalled) return "команда " + list + " прервана сигналом " + std::to_string(exit.code);
    return "команда " + list + " завершилась с кодом " + std::to_string(exit.code);
}

// Any failure as one line of text.
std::string describe_current_failure() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "неизвестная ошибка";
    }
}

void banner(std::ostream& out, std::string_view title) {
    const std::string blocks = rule("█");
    out << "\n\n" << blocks << '\n' << "█  " << title << '\n' << blocks << '\n';
}

// The component table: the libraries the window really loads, so that the
// test passes only where the window would start. Display names are the
// packages that provide the libraries, Debian's on Linux and the release's
// own on Windows; the program's own two modules, both of the package
// caselift, are named as themselves. The core carries the workbook writer
// (on Windows it loads the writer's DLL), so it stands in the writer's place.
#ifdef _WIN32
constexpr std::array kComponents{
    Component{"GUI toolkit", "Qt5Widgets", "Qt5Widgets.dll", false},
    Component{"workbook writer", "caselift_core", CASELIFT_CORE_LIBRARY, true},
    Component{"compression", "zlib", "zlib1.dll", false},
    Component{"window module", "gui_main", CASELIFT_GUI_LIBRARY, true},
    Component{"COM client", kComBridgePackage, "oleaut32.dll", false},
};
#else
constexpr std::array kComponents{
    Component{"GUI toolkit", "libqt5widgets5", "libQt5Widgets.so.5", false},
    Component{"workbook writer", "caselift_core", CASELIFT_CORE_LIBRARY, true},
    Component{"compression", "zlib1g", "libz.so.1", false},
    Component{"window module", "gui_main", CASELIFT_GUI_LIBRARY, true},
    // Where there is no COM, the automation client is served in process by
    // the stand-in simulator.
    Component{"COM client", kComBridgePackage, CASELIFT_STANDIN_LIBRARY, true},
};
#endif

}  // namespace

Settings Settings::from_build() {
    return Settings{CASELIFT_PACKAGE_INSTALLER, CASELIFT_REPOSITORY_HOST, CASELIFT_REPOSITORY_URL, CASELIFT_ISSUES_URL};
}

std::span<const Component> components() { return kComponents; }

bool runtime_version_ok(const RuntimeVersion& version) {
    if (version.major != 3) return version.major > 3;
    return version.minor >= 8;
}

void print_header(std::ostream& out, std::string_view text) {
    const std::string equals = rule("=");
    out << '\n' << equals << '\n' << "  " << text << '\n' << equals << "\n\n";
}

// The signed lines carry outside texts (failure descriptions, paths): shown
// with their control characters visible.
void print_success(std::ostream& out, std::string_view text) { out << "✓ " << console_visible(text) << '\n'; }
void print_error(std::ostream& out, std::string_view text) { out << "✗ " << console_visible(text) << '\n'; }
void print_info(std::ostream& out, std::string_view text) { out << "ℹ " << console_visible(text) << '\n'; }

Quickstart::Quickstart(Platform& platform, std::ostream& out, Settings settings, int argc, char** argv)
    : platform_(platform), out_(out), settings_(std::move(settings)), argc_(argc), argv_(argv) {}

bool Quickstart::check_runtime_version() {
    const Runtime runtime = platform_.runtime();
    print_header(out_, "Проверка версии " + runtime.name);
    const RuntimeVersion& v = runtime.version;
    out_ << "Текущая версия: " << runtime.name << ' ' << v.major << '.' << v.minor << '.' << v.micro << '\n';
    if (!runtime_version_ok(v)) {
        print_error(out_, "Требуется " + runtime.name + " версии 3.8 или выше!");
        return false;
    }
    print_success(out_, "Версия " + runtime.name + " соответствует требованиям");
    return true;
}

bool Quickstart::check_operating_system() {
    print_header(out_, "Проверка операционной системы");
    out_ << "ОС: " << console_visible(platform_.system_description()) << '\n';
    if (!platform_.is_windows()) {
        print_error(out_, "Это приложение требует Windows!");
        print_info(out_, "HYSYS доступен только на Windows");
        return false;
    }
    print_success(out_, "ОС поддерживается");
    return true;
}

bool Quickstart::verify_imports() {
    print_header(out_, "Проверка импорта модулей");
    bool all_loaded = true;
    for (const Component& component : components()) {
        const fs::path file = path_from_utf8(component.file);
        const LoadResult result =
            platform_.load_library(component.beside_launcher ? platform_.own_directory() / file : file);
        if (result.loaded) {
            print_success(out_, std::string(component.display_name) + " успешно импортирован");
        } else {
            print_error(out_, std::string(component.display_name) + " не установлен");
            all_loaded = false;
        }
    }
    return all_loaded;
}

fs::path Quickstart::installer_path() const {
    const fs::path configured = path_from_utf8(settings_.installer);
    return configured.is_absolute() ? configured : platform_.own_directory() / configured;
}

std::string Quickstart::install_command() const {
    return settings_.installer + " install -r " + std::string(kRequirementsFile);
}

ChildExit Quickstart::run_child(const fs::path& program, const std::vector<std::string>& args) {
    // The child writes to the same console: our lines must be out first.
    out_.flush();
    return platform_.run(program, args);
}

bool Quickstart::install_requirements() {
    print_header(out_, "Установка зависимостей");
    if (!platform_.exists(path_from_utf8(kRequirementsFile))) {
        print_error(out_, "Файл " + std::string(kRequirementsFile) + " не найден!");
        return false;
    }
    out_ << "Установка пакетов из " << kRequirementsFile << "...\n";
    const fs::path installer = installer_path();
    const std::vector<std::string> args{"install", "-r", std::string(kRequirementsFile)};
    // A failure to start the installer at all is not this step's to handle.
    const ChildExit exit = run_child(installer, args);
    if (exit.signalled || exit.code != 0) {
        print_error(out_, "Ошибка при установке: " + describe_exit(installer, args, exit));
        return false;
    }
    print_success(out_, "Все зависимости установлены");
    return true;
}

bool Quickstart::configure_com_bridge() {
    const std::string package(kComBridgePackage);
    print_header(out_, "Настройка пакета " + package);
    const fs::path script = platform_.own_directory() / path_from_utf8(kComBridgePostinstall);
    try {
        out_ << "Запуск послеустановочного шага " << package << "...\n";
        if (!platform_.exists(script)) {
            print_info(out_, "Послеустановочный скрипт " + package + " не найден");
            print_info(out_, "Это может быть нормально для новых версий " + package);
            return true;
        }
        const std::vector<std::string> args{"-install"};
        const ChildExit exit = run_child(script, args);
        if (exit.signalled || exit.code != 0) throw StartFailure(describe_exit(script, args, exit));
        print_success(out_, "Пакет " + package + " успешно настроен");
        return true;
    } catch (...) {
        print_error(out_, "Ошибка при настройке " + package + ": " + describe_current_failure());
        print_info(out_, "Попробуйте выполнить вручную:");
        out_ << "    " << settings_.installer << " install --upgrade " << package << '\n';
        out_ << "    " << console_visible(in_double_quotes(utf8_of(script))) << " -install\n";
        return false;
    }
}

bool Quickstart::run_gui() {
    print_header(out_, "Запуск Caselift");
    try {
        const WindowStart start =
            platform_.load_window(platform_.own_directory() / path_from_utf8(CASELIFT_GUI_LIBRARY));
        print_info(out_, "Запуск графического интерфейса...");
        out_ << "(Это окно можно закрыть безопасно)\n\n";
        out_.flush();
        // Normally the window ends the process when it is closed.
        start(argc_, argv_);
        return true;
    } catch (const std::exception& failure) {
        print_error(out_, std::string("Ошибка при запуске GUI: ") + failure.what());
        return false;
    }
}

bool Quickstart::main_setup() {
    banner(out_, "Caselift - Setup & Quick Start");
    if (!check_runtime_version()) return false;
    if (!check_operating_system()) return false;
    // A missing list or a failed installation does not stop us: the
    // component test decides.
    install_requirements();
    configure_com_bridge();
    if (!verify_imports()) {
        print_error(out_, "Не удалось загрузить все требуемые модули!");
        print_info(out_, "Попробуйте переустановить зависимости:");
        out_ << "    " << install_command() << '\n';
        return false;
    }
    print_header(out_, "Установка завершена!");
    print_success(out_, "Все требуемые модули установлены и проверены");
    out_ << "\nЗапуск приложения...\n\n";
    try {
        return run_gui();
    } catch (...) {
        print_error(out_, "Ошибка при запуске: " + describe_current_failure());
        return false;
    }
}

void Quickstart::main_usage() {
    banner(out_, "Caselift - Справка");
    const auto command = [&](std::string_view line, std::string_view purpose) {
        out_ << "    " << padded(line, 22) << "# " << purpose << '\n';
    };
    const auto document = [&](std::string_view name, std::string_view about) {
        out_ << "    • " << padded(name, 21) << "- " << about << '\n';
    };

    out_ << "\nИСПОЛЬЗОВАНИЕ:\n";
    command("caselift", "Запуск GUI");
    command(kProgram, "Установка и запуск");
    command("examples_usage", "Примеры использования");
    out_ << '\n';

    out_ << "ТРЕБОВАНИЯ:\n";
    out_ << "    • " << platform_.runtime().name << " 3.8+\n";
    out_ << "    • Windows OS\n";
    out_ << "    • HYSYS установлен на компьютере\n";
    out_ << '\n';

    out_ << "БЫСТРЫЙ СТАРТ:\n";
    out_ << "    1. " << install_command() << '\n';
    out_ << "    2. caselift\n";
    out_ << '\n';

    out_ << "ДОКУМЕНТАЦИЯ:\n";
    document("README_GUI.md", "Инструкция пользователя");
    document("DOCUMENTATION.md", "Полная документация");
    document("examples_usage", "Примеры кода");
    out_ << '\n';

    out_ << "КОНТАКТЫ:\n";
    out_ << "    " << settings_.repository_host << ": " << settings_.repository_url << '\n';
    out_ << "    Issues: " << settings_.issues_url << '\n';
    out_ << '\n';
}

namespace {

struct LongOption {
    const char* name;
    const char* help;
};

// The long options in the order the help lists them.
constexpr std::array<LongOption, 3> kFlags{{
    {"help-full", "Полная справка"},
    {"install-only", "Только установка"},
    {"skip-install", "Пропустить установку"},
}};

std::string usage_line() {
    return "Использование: " + std::string(kProgram) + " [-h] [--help-full] [--install-only] [--skip-install]\n";
}

// After the options: what a run without options does and what the exit
// status says, the two things a user of a setup program asks first.
void write_help_epilog(std::ostream& out) {
    out << "Без параметров: проверить версию среды выполнения и операционную систему,\n"
           "установить зависимости из requirements_gui.txt (файл ищется в текущем\n"
           "каталоге), настроить пакет "
        << kComBridgePackage
        << ", проверить, что все\n"
           "компоненты загружаются, и открыть окно Caselift.\n"
           "\n"
           "Код завершения: 0 — успешно; 1 — проверка не пройдена или окно не удалось\n"
           "открыть; 2 — ошибка в командной строке. С --help-full, --install-only и\n"
           "--skip-install — всегда 0. После закрытия окна — код, с которым оно\n"
           "завершилось (обычно 0).\n";
}

void write_help(std::ostream& out) {
    out << usage_line() << '\n'
        << "Caselift Setup\n\n"
        << "Параметры:\n";
    out << "  " << padded("-h, --help", 16) << "Показать эту справку и выйти\n";
    for (const LongOption& flag : kFlags) out << "  " << padded("--" + std::string(flag.name), 16) << flag.help << '\n';
    out << '\n';
    write_help_epilog(out);
}

// Why the command line was refused at one argument.
std::string refusal(const CommandLineFault& fault) {
    switch (fault.kind) {
    case CommandLineFault::Kind::AmbiguousOption: {
        std::string list;
        for (const auto& name : fault.candidates) list += (list.empty() ? "--" : ", --") + name;
        return "неоднозначный параметр: " + fault.argument + " (подходят: " + list + ")";
    }
    case CommandLineFault::Kind::UnwantedValue:
        return "параметр --" + fault.candidates.front() + " не принимает значения";
    case CommandLineFault::Kind::UnknownOption:
    case CommandLineFault::Kind::MissingValue: break;  // no option here takes a value
    }
    return "неизвестный параметр: " + fault.argument;
}

int usage_error(std::ostream& err, const std::string& message) {
    err << usage_line() << kProgram << ": ошибка: " << message << '\n';
    return 2;
}

}  // namespace

std::variant<Options, int> parse_options(int argc, char** argv, std::ostream& out, std::ostream& err) {
    cxxopts::Options declared(std::string{kProgram});
    auto add = declared.add_options();
    add("h,help", "");
    for (const LongOption& flag : kFlags) add(flag.name, flag.help);
    const CommandLine line = read_command_line(declared, std::vector<std::string>(argv, argv + argc));

    // In the order given: -h answers at once, even with a fault after it.
    Options options;
    for (const auto& [name, value] : line.options) {
        if (name == "help") {
            write_help(out);
            return 0;
        }
        options.help_full = options.help_full || name == kFlags[0].name;
        options.install_only = options.install_only || name == kFlags[1].name;
        options.skip_install = options.skip_install || name == kFlags[2].name;
    }
    if (line.fault) return usage_error(err, refusal(*line.fault));
    if (!line.operands.empty()) return usage_error(err, "лишний аргумент: " + line.operands.front());
    return options;
}

int run_launcher(int argc, char** argv, Platform& platform, std::ostream& out, std::ostream& err,
                 const Settings& settings) {
    const auto parsed = parse_options(argc, argv, out, err);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Options& options = std::get<Options>(parsed);

    Quickstart launcher(platform, out, settings, argc, argv);
    try {
        if (options.help_full) {
            launcher.main_usage();
            return 0;
        }
        if (options.install_only || options.skip_install) {
            if (!options.skip_install) {
                launcher.check_runtime_version();
                launcher.check_operating_system();
                launcher.install_requirements();
                launcher.configure_com_bridge();
            }
            launcher.verify_imports();
            return 0;
        }
        return launcher.main_setup() ? 0 : 1;
    } catch (...) {
        out.flush();
        err << kProgram << ": " << describe_current_failure() << '\n';
        return 1;
    }
}

}  // namespace caselift::setup
