// The case importer: the one class through which Caselift talks to the
// process simulator.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "automation/object.hpp"
#include "base/export.h"
#include "base/text.hpp"
#include "simulation/stream_record.hpp"

namespace caselift {

// The word that adopts the simulator's active case instead of opening a file:
// "active" in any letter case, and only the bare word (" active" and
// "active.hsc" are file names).
inline constexpr std::string_view kActiveCaseWord = "active";
inline bool is_active_case_word(std::string_view path) noexcept { return iequals_ascii(path, kActiveCaseWord); }

class CASELIFT_API Caselift {
public:
    // Connects to "HYSYS.Application", opens `path` (or adopts the active case
    // when `path` is "active" in any letter case) and snapshots the case.
    // Fails with "Ошибка при подключении к HYSYS: " + the inner text.
    explicit Caselift(const std::string& path, std::string pressure_unit = "kPa");

    // Fields, in the order the constructor sets them.
    automation::Object app;
    automation::Object case_;  // the simulation case ("case" is a C++ keyword)
    std::string file_name;
    std::string thermo_package;
    std::vector<std::string> comp_list;
    std::vector<std::string> MatStreamList;
    automation::Object MatStreams;
    std::vector<std::string> EnerStreamList;
    std::vector<std::string> OpList;
    automation::Object Solver;
    std::string pressure_unit;
    // The case file opened, as an absolute UTF-8 path; empty for the adopted
    // active case. The export refuses to write over it.
    std::string case_file_path;

    // Writes `visibility` to the case's Visible property.
    // Fails with "Ошибка при установке видимости: " + the inner text.
    void set_visible(int visibility = 0);

    // Closes the case in the simulator, and lets go of what the automation
    // client kept on the side for it; swallows every failure.
    void close() noexcept;

    // The four-line summary text (the importer's string form).
    std::string summary() const;

    // Six properties and the composition of every material stream. A failed
    // stream lookup or property object read passes through unchanged.
    StreamData get_stream_data();
    // The same, calling `stream_read(n)` once the n-th stream has been read
    // (n from 1), for a progress display; an empty function is never called.
    StreamData get_stream_data(const std::function<void(std::size_t)>& stream_read);

    // GetValue(unit) rounded to 2 decimals, or absent on any failure.
    std::optional<double> _safe_get_value(const automation::Object& com_object, std::string_view unit) const;

    // GetValue(from_unit) converted into `to_unit` and rounded to 2 decimals,
    // or absent on any failure.
    std::optional<double> _convert_pressure(const automation::Object& pressure_obj, std::string_view from_unit,
                                            std::string_view to_unit) const;

    // Writes the stream data workbook to `file_path`; returns true once saved.
    // Fails with "Ошибка при экспорте в Excel: " + the inner text, and before
    // reading anything when `file_path` is the case file itself.
    // (Defined with the reports, which own the workbook's layout.)
    bool export_to_excel(const std::string& file_path);
};

CASELIFT_API std::ostream& operator<<(std::ostream& out, const Caselift& importer);

}  // namespace caselift
