// Times the stream data workbook end to end against its floor.
//
// For each size (streams x components) a synthetic case is generated
// (gen_case.py), then, each in a child process of its own so that peak memory
// is per measurement:
//   - export: Caselift's constructor on the case through the stand-in
//     simulator, then export_to_excel;
//   - floor:  bench_export_floor, the same cells and formats written straight
//     through libxlsxwriter from the same case file.
// Wall time is taken inside the child around the work (process start and
// library loading excluded); peak memory is the child's maximum resident set
// (wait4). Each measurement runs --repeat times; the best is reported.
//
// With --compare, two cases of each size (the same streams and components,
// other values) are generated instead, and these are timed against each
// other:
//   - compare: both cases read for a comparison (read_case), compared and
//     the comparison workbook saved (caselift-report --compare's work);
//   - exports: the stream data workbook of each of the two cases, one after
//     the other.
//
// With --balance, one case of each size with every member (gen_case.py
// --all-members) and these:
//   - balance: the material balance of the case through the default
//     template (caselift-report --balance's work: connect, read what it
//     needs, close; then the tables laid out on pages and saved);
//   - export:  the stream data workbook of the same case.
//
//     bench_export [--compare | --balance] [--repeat N] [--sizes 200x50,2000x200] [--keep DIR]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "reports/balance_template.hpp"
#include "reports/case_comparison.hpp"
#include "reports/comparison_workbook.hpp"
#include "reports/material_balance.hpp"
#include "reports/report_run.hpp"
#include "simulation/caselift.hpp"
#include "standin/simulator.hpp"
#include "workbook/workbook.hpp"

#ifndef CASELIFT_GEN_CASE
#error "CASELIFT_GEN_CASE must name bench/gen_case.py"
#endif
#ifndef CASELIFT_FLOOR_EXE
#error "CASELIFT_FLOOR_EXE must name bench_export_floor"
#endif

namespace fs = std::filesystem;

namespace {

struct ChildResult {
    std::string output;  // the child's standard output
    long max_rss_kb = 0;
    double cpu_ms = 0;  // user + system time of the whole child
    int status = -1;
};

// Runs argv as a child process; its stdout is captured, its peak RSS read from wait4.
ChildResult run_child(const std::vector<std::string>& args) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipe_fd[1], STDOUT_FILENO);
        close(pipe_fd[0]);
        close(pipe_fd[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fd[1]);
    ChildResult result;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
    close(pipe_fd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.max_rss_kb = usage.ru_maxrss;
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    result.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    return result;
}

// The child side of an export measurement: prints "ctor_ms export_ms ctor_calls export_calls".
int child_export(const std::string& case_path, const std::string& out) {
    using clock = std::chrono::steady_clock;
    auto& simulator = caselift::standin::Simulator::instance();
    try {
        const auto t0 = clock::now();
        caselift::Caselift importer(case_path);
        const auto t1 = clock::now();
        const std::uint64_t ctor_calls = simulator.call_count();
        importer.export_to_excel(out);
        const auto t2 = clock::now();
        const std::uint64_t export_calls = simulator.call_count() - ctor_calls;
        const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        std::printf("%.3f %.3f %llu %llu\n", ms(t1 - t0), ms(t2 - t1), static_cast<unsigned long long>(ctor_calls),
                    static_cast<unsigned long long>(export_calls));
        return 0;
    } catch (const caselift::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
}

double ms_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A child that times two steps: prints "first_ms second_ms".
template <class First, class Second>
int two_timed_steps(First first, Second second) {
    using clock = std::chrono::steady_clock;
    try {
        const auto t0 = clock::now();
        first();
        const auto t1 = clock::now();
        second();
        const auto t2 = clock::now();
        std::printf("%.3f %.3f\n", ms_since(t0, t1), ms_since(t1, t2));
        return 0;
    } catch (const caselift::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
}

// A comparison: both cases read (read_case), then compared and saved.
int child_compare(const std::string& base, const std::string& changed, const std::string& out) {
    std::vector<caselift::CaseSnapshot> cases;
    return two_timed_steps(
        [&] {
            cases = {caselift::read_case(base, "kPa"), caselift::read_case(changed, "kPa")};
        },
        [&] { caselift::reports::comparison_workbook(cases, caselift::reports::compare_cases(cases)).save(out); });
}

// The stream data workbooks of the two cases, one after the other.
int child_two_exports(const std::string& base, const std::string& changed, const std::string& out_base,
                      const std::string& out_changed) {
    return two_timed_steps([&] { caselift::Caselift(base).export_to_excel(out_base); },
                           [&] { caselift::Caselift(changed).export_to_excel(out_changed); });
}

// A material balance through the default template: prints "read_ms build_ms
// calls", the calls being every simulator call of the child.
int child_balance(const std::string& case_path, const std::string& out) {
    using clock = std::chrono::steady_clock;
    try {
        const auto tmpl = caselift::reports::default_balance_template();
        const auto quantities = caselift::reports::balance_quantities(tmpl);
        const auto t0 = clock::now();
        const auto snapshot = caselift::read_case_rows(case_path, quantities, caselift::PropertyObjectFailure::Missing);
        const auto t1 = clock::now();
        caselift::reports::make_material_balance(snapshot, tmpl).save(out);
        const auto t2 = clock::now();
        std::printf("%.3f %.3f %llu\n", ms_since(t0, t1), ms_since(t1, t2),
                    static_cast<unsigned long long>(caselift::standin::Simulator::instance().call_count()));
        return 0;
    } catch (const caselift::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
}

struct Size {
    int streams, components;
};

std::vector<Size> parse_sizes(const std::string& text) {
    std::vector<Size> sizes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        Size s{};
        if (std::sscanf(item.c_str(), "%dx%d", &s.streams, &s.components) != 2)
            throw std::runtime_error("bad size " + item);
        sizes.push_back(s);
    }
    return sizes;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// The best of the repeated runs of one side: the shortest wall time (with its
// parts), the least CPU time and the smallest peak, each taken on its own.
struct Best {
    double wall_ms = 0, part1_ms = 0, part2_ms = 0, cpu_ms = 0;
    long rss_kb = 0;
    unsigned long long ctor_calls = 0, export_calls = 0;
    std::uintmax_t file_size = 0;
    bool any = false;

    void add(double part1, double part2, const ChildResult& child) {
        if (!any || part1 + part2 < wall_ms) {
            wall_ms = part1 + part2;
            part1_ms = part1;
            part2_ms = part2;
        }
        cpu_ms = any ? std::min(cpu_ms, child.cpu_ms) : child.cpu_ms;
        rss_kb = any ? std::min(rss_kb, child.max_rss_kb) : child.max_rss_kb;
        any = true;
    }
};

// One generated case of a size; `seed` varies the values, not the names.
fs::path generate(const fs::path& work, const Size& size, int seed, bool all_members = false) {
    const std::string tag = std::to_string(size.streams) + "x" + std::to_string(size.components);
    const fs::path path = work / ("case_" + tag + "_" + std::to_string(seed) + (all_members ? "_all" : "") + ".json");
    std::vector<std::string> args = {
        "/usr/bin/python3", CASELIFT_GEN_CASE, std::to_string(size.streams), std::to_string(size.components), "-o",
        path.string(),      "--seed",          std::to_string(seed)};
    if (all_members) args.emplace_back("--all-members");
    const auto gen = run_child(args);
    if (gen.status != 0) throw std::runtime_error("gen_case.py failed for " + tag);
    return path;
}

// --compare: the comparison of two cases against their two stream data workbooks.
bool run_comparisons(const std::vector<Size>& sizes, int repeat, const fs::path& work) {
    std::printf("%-9s %-8s %9s %9s %9s %9s %9s %11s\n", "size", "side", "wall ms", "part1 ms", "part2 ms", "cpu ms",
                "peak MiB", "file bytes");
    for (const Size& size : sizes) {
        const std::string tag = std::to_string(size.streams) + "x" + std::to_string(size.components);
        const fs::path base = generate(work, size, 1), changed = generate(work, size, 2);
        const fs::path comparison = work / ("compare_" + tag + ".xlsx");
        const fs::path exports[2] = {work / ("export_" + tag + "_1.xlsx"), work / ("export_" + tag + "_2.xlsx")};
        Best compare, two;
        // Alternating, so a busy moment of the machine hits both.
        for (int r = 0; r < repeat; ++r) {
            double a = 0, b = 0;
            const auto c =
                run_child({self_path(), "--child-compare", base.string(), changed.string(), comparison.string()});
            if (c.status != 0 || std::sscanf(c.output.c_str(), "%lf %lf", &a, &b) != 2) {
                std::fprintf(stderr, "comparison child failed for %s\n", tag.c_str());
                return false;
            }
            compare.add(a, b, c);
            const auto e = run_child({self_path(), "--child-two-exports", base.string(), changed.string(),
                                      exports[0].string(), exports[1].string()});
            if (e.status != 0 || std::sscanf(e.output.c_str(), "%lf %lf", &a, &b) != 2) {
                std::fprintf(stderr, "export child failed for %s\n", tag.c_str());
                return false;
            }
            two.add(a, b, e);
        }
        const auto mib = [](long kb) { return static_cast<double>(kb) / 1024.0; };
        std::printf("%-9s %-8s %9.1f %9.1f %9.1f %9.1f %9.1f %11ju\n", tag.c_str(), "compare", compare.wall_ms,
                    compare.part1_ms, compare.part2_ms, compare.cpu_ms, mib(compare.rss_kb), fs::file_size(comparison));
        std::printf("%-9s %-8s %9.1f %9.1f %9.1f %9.1f %9.1f %11ju\n", tag.c_str(), "exports", two.wall_ms,
                    two.part1_ms, two.part2_ms, two.cpu_ms, mib(two.rss_kb),
                    fs::file_size(exports[0]) + fs::file_size(exports[1]));
        std::printf("%-9s %-8s %8.2fx %29.2fx %8.2fx\n", tag.c_str(), "ratio", compare.wall_ms / two.wall_ms,
                    compare.cpu_ms / two.cpu_ms, static_cast<double>(compare.rss_kb) / static_cast<double>(two.rss_kb));
    }
    std::printf("\ncompare: part1 = reading both cases (read_case), part2 = comparing and saving the workbook.\n"
                "exports: part1, part2 = the stream data workbook of the first and of the second case.\n"
                "wall: best run, timed inside the child; cpu: user+system of the whole child; peak: its max RSS.\n");
    return true;
}

// --balance: the material balance of a case against its stream data workbook.
bool run_balances(const std::vector<Size>& sizes, int repeat, const fs::path& work) {
    std::printf("%-9s %-8s %9s %9s %9s %9s %9s %10s %11s\n", "size", "side", "wall ms", "part1 ms", "part2 ms",
                "cpu ms", "peak MiB", "calls", "file bytes");
    for (const Size& size : sizes) {
        const std::string tag = std::to_string(size.streams) + "x" + std::to_string(size.components);
        const fs::path case_path = generate(work, size, 1, true);
        const fs::path balance_book = work / ("balance_" + tag + ".xlsx"),
                       export_book = work / ("export_" + tag + ".xlsx");
        Best balance, exported;
        unsigned long long balance_calls = 0;
        for (int r = 0; r < repeat; ++r) {
            double a = 0, b = 0;
            const auto c = run_child({self_path(), "--child-balance", case_path.string(), balance_book.string()});
            if (c.status != 0 || std::sscanf(c.output.c_str(), "%lf %lf %llu", &a, &b, &balance_calls) != 3) {
                std::fprintf(stderr, "balance child failed for %s: %s\n", tag.c_str(), c.output.c_str());
                return false;
            }
            balance.add(a, b, c);
            unsigned long long ctor_calls = 0, export_calls = 0;
            const auto e = run_child({self_path(), "--child-export", case_path.string(), export_book.string()});
            if (e.status != 0 ||
                std::sscanf(e.output.c_str(), "%lf %lf %llu %llu", &a, &b, &ctor_calls, &export_calls) != 4) {
                std::fprintf(stderr, "export child failed for %s\n", tag.c_str());
                return false;
            }
            exported.add(a, b, e);
            exported.export_calls = ctor_calls + export_calls;
        }
        const auto mib = [](long kb) { return static_cast<double>(kb) / 1024.0; };
        std::printf("%-9s %-8s %9.1f %9.1f %9.1f %9.1f %9.1f %10llu %11ju\n", tag.c_str(), "balance", balance.wall_ms,
                    balance.part1_ms, balance.part2_ms, balance.cpu_ms, mib(balance.rss_kb), balance_calls,
                    fs::file_size(balance_book));
        std::printf("%-9s %-8s %9.1f %9.1f %9.1f %9.1f %9.1f %10llu %11ju\n", tag.c_str(), "export", exported.wall_ms,
                    exported.part1_ms, exported.part2_ms, exported.cpu_ms, mib(exported.rss_kb), exported.export_calls,
                    fs::file_size(export_book));
        std::printf("%-9s %-8s %8.2fx %29.2fx %8.2fx %9.2fx\n", tag.c_str(), "ratio",
                    balance.wall_ms / exported.wall_ms, balance.cpu_ms / exported.cpu_ms,
                    static_cast<double>(balance.rss_kb) / static_cast<double>(exported.rss_kb),
                    static_cast<double>(balance_calls) / static_cast<double>(exported.export_calls));
    }
    std::printf("\nbalance: part1 = connecting and reading the case (read_case_rows), part2 = the tables laid out on\n"
                "         pages and saved; calls = every simulator call.\n"
                "export:  part1 = the importer's constructor, part2 = export_to_excel; calls = both.\n"
                "wall: best run, timed inside the child; cpu: user+system of the whole child; peak: its max RSS.\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child-export") == 0) return child_export(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--child-balance") == 0) return child_balance(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--child-compare") == 0) return child_compare(argv[2], argv[3], argv[4]);
    if (argc == 6 && std::strcmp(argv[1], "--child-two-exports") == 0)
        return child_two_exports(argv[2], argv[3], argv[4], argv[5]);

    int repeat = 3;
    std::string sizes_text = "200x50,2000x200";
    std::string keep;
    bool comparisons = false, balances = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--compare") comparisons = true;
        else if (a == "--balance")
            balances = true;
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sizes" && i + 1 < argc)
            sizes_text = argv[++i];
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: bench_export [--compare | --balance] [--repeat N] [--sizes SxK,...] [--keep DIR]\n");
            return 2;
        }
    }

    const fs::path work =
        keep.empty() ? fs::temp_directory_path() / ("caselift-bench-" + std::to_string(getpid())) : fs::path(keep);
    fs::create_directories(work);
    if (comparisons || balances) {
        const bool done = comparisons ? run_comparisons(parse_sizes(sizes_text), repeat, work)
                                      : run_balances(parse_sizes(sizes_text), repeat, work);
        if (keep.empty()) fs::remove_all(work);
        return done ? 0 : 1;
    }
    bool ok = true;
    std::printf("%-9s %-7s %9s %9s %9s %9s %9s %10s %11s\n", "size", "side", "wall ms", "part1 ms", "part2 ms",
                "cpu ms", "peak MiB", "calls", "file bytes");
    std::vector<std::string> verdicts;
    for (const Size& size : parse_sizes(sizes_text)) {
        const std::string tag = std::to_string(size.streams) + "x" + std::to_string(size.components);
        const fs::path case_path = work / ("case_" + tag + ".json");
        const auto gen = run_child({"/usr/bin/python3", CASELIFT_GEN_CASE, std::to_string(size.streams),
                                    std::to_string(size.components), "-o", case_path.string()});
        if (gen.status != 0) {
            std::fprintf(stderr, "gen_case.py failed for %s\n", tag.c_str());
            return 1;
        }
        const fs::path out = work / ("export_" + tag + ".xlsx");
        const fs::path floor_out = work / ("floor_" + tag + ".xlsx");
        Best exp, floor;
        // The two sides alternate, so a busy moment of the machine hits both.
        for (int r = 0; r < repeat && ok; ++r) {
            const auto e = run_child({self_path(), "--child-export", case_path.string(), out.string()});
            double ctor = 0, wall = 0;
            if (e.status != 0 || std::sscanf(e.output.c_str(), "%lf %lf %llu %llu", &ctor, &wall, &exp.ctor_calls,
                                             &exp.export_calls) != 4) {
                std::fprintf(stderr, "export child failed for %s\n", tag.c_str());
                ok = false;
                break;
            }
            exp.add(ctor, wall, e);

            const auto f = run_child({CASELIFT_FLOOR_EXE, case_path.string(), floor_out.string()});
            double parse = 0, write = 0;
            if (f.status != 0 || std::sscanf(f.output.c_str(), "%lf %lf", &parse, &write) != 2) {
                std::fprintf(stderr, "floor child failed for %s\n", tag.c_str());
                ok = false;
                break;
            }
            floor.add(parse, write, f);
        }
        if (!ok) break;
        exp.file_size = fs::file_size(out);
        floor.file_size = fs::file_size(floor_out);

        const auto mib = [](long kb) { return static_cast<double>(kb) / 1024.0; };
        std::printf("%-9s %-7s %9.1f %9.1f %9.1f %9.1f %9.1f %10llu %11ju\n", tag.c_str(), "export", exp.wall_ms,
                    exp.part1_ms, exp.part2_ms, exp.cpu_ms, mib(exp.rss_kb), exp.export_calls, exp.file_size);
        std::printf("%-9s %-7s %9.1f %9.1f %9.1f %9.1f %9.1f %10s %11ju\n", tag.c_str(), "floor", floor.wall_ms,
                    floor.part1_ms, floor.part2_ms, floor.cpu_ms, mib(floor.rss_kb), "-", floor.file_size);
        const double time_ratio = exp.wall_ms / floor.wall_ms;
        const double cpu_ratio = exp.cpu_ms / floor.cpu_ms;
        const double mem_ratio = static_cast<double>(exp.rss_kb) / static_cast<double>(floor.rss_kb);
        std::printf("%-9s %-7s %8.2fx %29.2fx %8.2fx\n", tag.c_str(), "ratio", time_ratio, cpu_ratio, mem_ratio);
        if (size.streams == 2000 && size.components == 200) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "2000x200: wall time %.2fx the floor (target 1.3x: %s), peak memory %.2fx (target 1.5x: %s)",
                          time_ratio, time_ratio <= 1.3 ? "met" : "MISSED", mem_ratio,
                          mem_ratio <= 1.5 ? "met" : "MISSED");
            verdicts.emplace_back(line);
        }
    }
    std::printf("\nexport: part1 = constructor (the stand-in opens the case), part2 = export_to_excel;\n"
                "        calls = simulator calls made by export_to_excel (the constructor's not counted).\n"
                "floor:  part1 = reading the case file, part2 = writing through libxlsxwriter.\n"
                "wall: best run, timed inside the child; cpu: user+system of the whole child; peak: its max RSS.\n");
    for (const auto& v : verdicts) std::printf("%s\n", v.c_str());
    if (keep.empty()) fs::remove_all(work);
    return ok ? 0 : 1;
}
