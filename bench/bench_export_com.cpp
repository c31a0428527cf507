// The Windows side of the export benchmark: Caselift's constructor and
// export_to_excel against "HYSYS.Application" as COM serves it (whichever
// stand-in server is registered: in-process DLL or executable server), every
// call going through the IDispatch client. Prints "ctor_ms export_ms".
//
//     bench_export_com CASE OUT.xlsx
#include <chrono>
#include <cstdio>
#include <string>

#include "base/error.hpp"
#include "simulation/caselift.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_export_com CASE OUT.xlsx\n");
        return 2;
    }
    using clock = std::chrono::steady_clock;
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    try {
        const auto t0 = clock::now();
        caselift::Caselift importer(argv[1]);
        const auto t1 = clock::now();
        importer.export_to_excel(argv[2]);
        const auto t2 = clock::now();
        importer.close();
        std::printf("%.3f %.3f\n", ms(t1 - t0), ms(t2 - t1));
        return 0;
    } catch (const caselift::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
}
