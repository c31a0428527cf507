// Case snapshots for the tests of the comparison of cases.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulation/case_snapshot.hpp"

namespace caselift::testing::comparison {

using Value = std::optional<double>;
using Properties = std::array<Value, 6>;

// Entry i names the quantity held at index i of Properties, so the two must keep the same order. A
// test that changes p[1] expects kLabels[1] in the result.
inline const std::vector<std::string> kLabels = {
    "Массовый расход, кг/ч", "Молярный расход, кгмоль/ч", "Фактический объемный расход, м3/ч", "Температура, °C",
    "Давление, kPa",         "Плотность массы, кг/м3"};

// A stream as the comparison's read gives it: the rows of the stream data
// workbook.
inline StreamSnapshot stream(std::string name, Properties properties, std::vector<Value> fractions) {
    StreamSnapshot s;
    s.name = std::move(name);
    s.values.assign(properties.begin(), properties.end());
    // A seventh row without a single value follows the six properties. The arrays are sized after
    // it, one per row, so kMassFractionsRow must be below 7.
    s.values.emplace_back();
    s.arrays.resize(s.values.size());
    s.arrays[kMassFractionsRow] = std::move(fractions);
    return s;
}

// Tests start from equal values in all six rows and overwrite one, so that one row alone can
// differ.
inline Properties all(double value) { return {value, value, value, value, value, value}; }

inline CaseSnapshot snapshot(std::string source, std::string title, std::vector<std::string> components,
                             std::vector<StreamSnapshot> streams) {
    CaseSnapshot s;
    s.source = std::move(source);
    s.title = std::move(title);
    // The property package and pressure unit are the same in every snapshot, so a pair never
    // differs in them.
    s.property_package = "Peng-Robinson";
    s.pressure_unit = "kPa";
    s.components = std::move(components);
    s.streams = std::move(streams);
    const auto rows = workbook_quantities();
    s.quantities.assign(rows.begin(), rows.end());
    return s;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace caselift::testing::comparison
