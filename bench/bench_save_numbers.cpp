// How the time of a save grows with the number of cells, for numbers that
// need 17 significant digits and for short ones: for each size the CPU time
// of Workbook::save, the time per thousand cells and how much it grew from
// the size before (the sizes double, so linear growth reads 2.0).
//
//     bench_save_numbers [--largest CELLS]      (default 400000)
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "workbook/workbook.hpp"

namespace fs = std::filesystem;
using caselift::workbook::Workbook;

namespace {

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time of saving `cells` numbers, 100 to a row.
double save_ms(std::int64_t cells, bool seventeen_digits, const fs::path& file) {
    Workbook book;
    for (std::int64_t i = 0; i < cells; ++i) {
        const std::int64_t row = i / 100 + 1, col = i % 100 + 1;
        const double value = seventeen_digits ? static_cast<double>(row) / 7.0 + static_cast<double>(col) * 0.1
                                              : static_cast<double>(row) + static_cast<double>(col) * 0.25;
        book.sheet().set_value(row, col, value);
    }
    const double start = cpu_ms();
    book.save(file);
    return cpu_ms() - start;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t largest = 400000;
    if (argc == 3 && std::strcmp(argv[1], "--largest") == 0) largest = std::atoll(argv[2]);
    const fs::path file = fs::temp_directory_path() / ("caselift-bench-numbers-" + std::to_string(getpid()) + ".xlsx");
    std::printf("%9s  %-10s %9s %12s %7s\n", "cells", "numbers", "cpu ms", "ms/1000", "growth");
    for (const bool seventeen : {true, false}) {
        double before = 0;
        for (std::int64_t cells = largest / 8; cells <= largest; cells *= 2) {
            const double ms = save_ms(cells, seventeen, file);
            std::printf("%9lld  %-10s %9.1f %12.3f", static_cast<long long>(cells), seventeen ? "17 digits" : "short",
                        ms, ms * 1000.0 / static_cast<double>(cells));
            if (before > 0) std::printf(" %6.2fx", ms / before);
            std::printf("\n");
            before = ms;
        }
    }
    std::printf("\ngrowth: the time against the size before, which is half as large (linear: 2.00x)\n");
    fs::remove(file);
    return 0;
}
