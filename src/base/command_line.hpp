// A program's command line read as users of GNU tools expect: options and
// operands in any order, "--" ending the options, short options clustered
// ("-ho FILE", "-oFILE"), a long option's value after "=" or as the next
// argument, and a long option shortened to any beginning no other shares.
//
// cxxopts holds the program's options and reads the line; it knows no
// abbreviations and says what is wrong in English, so the line is first
// checked here and written out in full ("--output=FILE", "--help"), and the
// first fault is told back to the program, which says it in its own words.
// Header-only, as cxxopts is.
#pragma once

#define CXXOPTS_NO_REGEX 1  // a value may hold any byte, a new line among them
#include <cxxopts.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/export.h"

namespace caselift {

// What stopped the reading, at one argument.
struct CASELIFT_API CommandLineFault {
    enum class Kind {
        UnknownOption,    // no such option
        AmbiguousOption,  // a beginning of several long options (`candidates`)
        MissingValue,     // an option that needs a value is the last argument
        UnwantedValue,    // "--flag=..." for an option that takes none
    };
    Kind kind;
    std::string argument;                 // as written; one letter of a cluster: "-x"
    std::vector<std::string> candidates;  // the long names it could be, in the order declared
};

// The command line as read: the options up to the first fault, in the order
// given, by their long names (a flag's value is "true"); the operands.
struct CASELIFT_API CommandLine {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
    std::optional<CommandLineFault> fault;
};

// Reads `args` (the program's name first) against `declared`, whose options
// each have a long name; a boolean one is a flag, any other takes a value.
inline CommandLine read_command_line(cxxopts::Options& declared, const std::vector<std::string>& args) {
    struct Declared {
        std::string name;
        char letter = 0;
        bool flag = false;
    };
    std::vector<Declared> known;
    for (const auto& group : declared.groups())
        for (const auto& option : declared.group_help(group).options)
            known.push_back({option.l.empty() ? option.s : option.l.front(),
                             option.s.size() == 1 ? option.s.front() : '\0', option.is_boolean});

    CommandLine line;
    std::vector<std::string> written{args.empty() ? std::string() : args.front()};
    const auto fault = [&](CommandLineFault::Kind kind, std::string argument, std::vector<std::string> names = {}) {
        line.fault = CommandLineFault{kind, std::move(argument), std::move(names)};
    };
    // The option `opt`, given as `argument`, with its value after "=" or in
    // the cluster (`attached`), or else the next argument.
    std::size_t i = 1;
    const auto take = [&](const Declared& opt, const std::string& argument, std::optional<std::string> attached) {
        if (opt.flag) {
            if (attached) return fault(CommandLineFault::Kind::UnwantedValue, argument, {opt.name});
            written.push_back("--" + opt.name);
            return;
        }
        if (!attached) {
            if (i + 1 >= args.size()) return fault(CommandLineFault::Kind::MissingValue, argument);
            attached = args[++i];
        }
        written.push_back("--" + opt.name + "=" + *attached);
    };

    for (; i < args.size() && !line.fault; ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            line.operands.insert(line.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            const std::string_view name =
                std::string_view(arg).substr(2, equals == std::string::npos ? equals : equals - 2);
            const Declared* match = nullptr;
            std::vector<std::string> beginning;
            for (const Declared& opt : known) {
                if (opt.name == name) {
                    match = &opt;
                    break;
                }
                if (opt.name.starts_with(name)) beginning.push_back(opt.name);
            }
            if (!match && beginning.size() == 1)
                for (const Declared& opt : known)
                    if (opt.name == beginning.front()) match = &opt;
            if (!match) {
                if (beginning.size() > 1) fault(CommandLineFault::Kind::AmbiguousOption, arg, std::move(beginning));
                else
                    fault(CommandLineFault::Kind::UnknownOption, arg);
                break;
            }
            take(*match, arg,
                 equals == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(equals + 1)));
        } else if (arg.size() > 1 && arg.front() == '-') {
            for (std::size_t at = 1; at < arg.size() && !line.fault; ++at) {
                const char letter = arg[at];
                const Declared* match = nullptr;
                for (const Declared& opt : known)
                    if (opt.letter != '\0' && opt.letter == letter) match = &opt;
                if (!match) {
                    // A letter beyond ASCII is a part of a character: name the argument.
                    const bool ascii = static_cast<unsigned char>(letter) < 0x80;
                    fault(CommandLineFault::Kind::UnknownOption, ascii ? std::string{'-', letter} : arg);
                    break;
                }
                if (!match->flag) {
                    const std::string rest = arg.substr(at + 1);
                    take(*match, arg, rest.empty() ? std::nullopt : std::optional<std::string>(rest));
                    break;
                }
                take(*match, arg, std::nullopt);
            }
        } else {
            line.operands.push_back(arg);
        }
    }

    // What was read is now in the form cxxopts reads: the options in full,
    // one argument each. The operands are kept apart, so none is taken for
    // an option or split at a comma.
    std::vector<const char*> argv;
    for (const auto& a : written) argv.push_back(a.c_str());
    declared.allow_unrecognised_options();
    const cxxopts::ParseResult result = declared.parse(static_cast<int>(argv.size()), argv.data());
    for (const auto& option : result.arguments()) line.options.emplace_back(option.key(), option.value());
    return line;
}

}  // namespace caselift
