/*
 * Feeds argument lists to read_command_line against one small set of declared options and compares
 * the whole result. One table holds lines that must read completely, the other lines that must
 * stop at a fault. Both go through read(), which declares the options afresh for each line, so no
 * case can affect the next.
 */
#include "base/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace caselift {
namespace {

using Kind = CommandLineFault::Kind;
using Options = std::vector<std::pair<std::string, std::string>>;

// The names matter to the tables below: help begins help-full, so "--hel" fits both and is
// ambiguous, while "--help" matches one name exactly. Only output and pressure-unit take a value.
cxxopts::Options declared() {
    cxxopts::Options options("program");
    auto add = options.add_options();
    add("o,output", "", cxxopts::value<std::string>());
    add("p,pressure-unit", "", cxxopts::value<std::string>());
    add("h,help", "");
    add("help-full", "");
    add("check", "");
    return options;
}

// Puts a program name first, as in argv, so the cases list only what the user types. The list is
// taken by value because it is changed here.
CommandLine read(std::vector<std::string> args) {
    args.insert(args.begin(), "program");
    cxxopts::Options options = declared();
    return read_command_line(options, args);
}

// Lines that read: the options in the order given, by their long names, and
// the operands, whatever came between.
TEST(CommandLine, ReadsOptionsAndOperandsAsGetoptLongDoes) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        // Pairs of long name and value. An option that takes no value is recorded with "true".
        Options options;
        std::vector<std::string> operands;
    };
    const Case cases[] = {
        {"operands around options", {"a.json", "-o", "x.xlsx", "b.json"}, {{"output", "x.xlsx"}}, {"a.json", "b.json"}},
        {"a value after =", {"--output=x.xlsx"}, {{"output", "x.xlsx"}}, {}},
        {"a value joined to its letter", {"-ox.xlsx"}, {{"output", "x.xlsx"}}, {}},
        {"a cluster ending in a value option", {"-ho", "x.xlsx"}, {{"help", "true"}, {"output", "x.xlsx"}}, {}},
        {"a value that begins with a dash",
         {"-o", "-x.xlsx", "--output", "--check"},
         {{"output", "-x.xlsx"}, {"output", "--check"}},
         {}},
        {"an empty value", {"--output=", "-o", ""}, {{"output", ""}, {"output", ""}}, {}},
        {"a value with a comma, an equals sign and a new line",
         {"-o", "a,b=c\nd.xlsx"},
         {{"output", "a,b=c\nd.xlsx"}},
         {}},
        {"operands with commas are not split", {"a,b.json", "Кейс №1.json"}, {}, {"a,b.json", "Кейс №1.json"}},
        {"a beginning of one long option",
         {"--out", "x", "--pres=bar", "--che"},
         {{"output", "x"}, {"pressure-unit", "bar"}, {"check", "true"}},
         {}},
        {"a whole name that begins another", {"--help"}, {{"help", "true"}}, {}},
        {"a lone dash is an operand", {"-"}, {}, {"-"}},
        {"-- ends the options", {"-h", "--", "--help", "-o"}, {{"help", "true"}}, {"--help", "-o"}},
        {"the same option twice, in order",
         {"-p", "bar", "--pressure-unit", "kPa"},
         {{"pressure-unit", "bar"}, {"pressure-unit", "kPa"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CommandLine line = read(c.args);
        // The streamed text is evaluated only when the check fails, and then fault is set, so the
        // dereference is valid.
        EXPECT_FALSE(line.fault) << line.fault->argument;
        EXPECT_EQ(line.options, c.options);
        EXPECT_EQ(line.operands, c.operands);
    }
}

// Lines that do not: the first fault, the argument as written (one letter of
// a cluster), and the options before it, read.
TEST(CommandLine, StopsAtTheFirstFault) {
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        std::string argument;
        // Long names without dashes: both matches for an ambiguous beginning, the full name for an
        // unwanted value ("--help-f=1" gives help-full), and empty for the other kinds.
        std::vector<std::string> candidates;
        Options before;
    };
    // In a cluster the letters before the fault still count: "-hx" records help and then reports
    // "-x". A missing value reports the cluster whole, so "-ho" stays "-ho".
    const Case cases[] = {
        {{"--bogus"}, Kind::UnknownOption, "--bogus", {}, {}},
        {{"--bogus=1", "-h"}, Kind::UnknownOption, "--bogus=1", {}, {}},
        {{"-h", "-x", "--bogus"}, Kind::UnknownOption, "-x", {}, {{"help", "true"}}},
        {{"-hx"}, Kind::UnknownOption, "-x", {}, {{"help", "true"}}},
        {{"-ж"}, Kind::UnknownOption, "-ж", {}, {}},
        {{"--hel"}, Kind::AmbiguousOption, "--hel", {"help", "help-full"}, {}},
        {{"--h=1"}, Kind::AmbiguousOption, "--h=1", {"help", "help-full"}, {}},
        {{"a.json", "-o"}, Kind::MissingValue, "-o", {}, {}},
        {{"-h", "--out"}, Kind::MissingValue, "--out", {}, {{"help", "true"}}},
        {{"-ho"}, Kind::MissingValue, "-ho", {}, {{"help", "true"}}},
        {{"--check=yes"}, Kind::UnwantedValue, "--check=yes", {"check"}, {}},
        {{"--help-f=1"}, Kind::UnwantedValue, "--help-f=1", {"help-full"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CommandLine line = read(c.args);
        // Must be an ASSERT: the lines below dereference fault.
        ASSERT_TRUE(line.fault);
        EXPECT_EQ(line.fault->kind, c.kind);
        EXPECT_EQ(line.fault->argument, c.argument);
        EXPECT_EQ(line.fault->candidates, c.candidates);
        EXPECT_EQ(line.options, c.before);
    }
}

}  // namespace
}  // namespace caselift
