// Any bytes as a case file, through what a report does: open the case through
// the simulator's ProgID, hide its window, export the workbook, read every
// quantity of the table once (the reading function of the reports built from
// a snapshot), close the case. Failures must be caselift::Error; a workbook
// reported as written must be a complete file (a zip archive that ends in its
// central directory); a snapshot has a value slot per row and one per
// component in every sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "base/error.hpp"
#include "simulation/case_snapshot.hpp"
#include "simulation/caselift.hpp"
#include "standin/simulator.hpp"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

void remove_dir() {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
}

bool complete_zip(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The end-of-central-directory record, 22 bytes from the end (no comment).
    return bytes.size() >= 22 && bytes.compare(0, 2, "PK") == 0 &&
           bytes.compare(bytes.size() - 22, 4, std::string("PK\x05\x06", 4)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = fs::temp_directory_path() / ("caselift-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(g_dir);
    std::atexit(remove_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path case_file = g_dir / "случай.hsc";
    const fs::path workbook = g_dir / "отчет.xlsx";
    {
        std::ofstream out(case_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::error_code ec;
    fs::remove(workbook, ec);
    caselift::standin::Simulator::instance().reset();

    std::optional<caselift::Caselift> importer;
    try {
        importer.emplace(utf8(case_file), "kg/cm2_g");
        importer->set_visible(0);
    } catch (const caselift::Error&) {
        return 0;
    }
    bool written = false;
    try {
        written = importer->export_to_excel(utf8(workbook));
    } catch (const caselift::Error&) {}
    try {
        const caselift::CaseSnapshot snapshot = caselift::read_case_snapshot(*importer);
        for (const caselift::StreamSnapshot& stream : snapshot.streams) {
            if (stream.values.size() != snapshot.quantities.size()) __builtin_trap();
            for (std::size_t r = 0; r < snapshot.quantities.size(); ++r) {
                const bool sequence = snapshot.quantities[r].source == caselift::MemberSource::StreamArray;
                if (stream.arrays[r].size() != (sequence ? snapshot.components.size() : 0)) __builtin_trap();
            }
        }
    } catch (const caselift::Error&) {}
    importer->close();
    if (written && !complete_zip(workbook)) __builtin_trap();
    return 0;
}
