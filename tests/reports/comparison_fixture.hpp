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

inline const std::vector<std::string> kLabels = {
    "Массовый расход, кг/ч", "Молярный расход, кгмоль/ч", "Фактический объемный расход, м3/ч", "Температура, °C",
    "Давление, kPa",         "Плотность массы, кг/м3"};

inline StreamSnapshot stream(std::string name, Properties properties, std::vector<Value> fractions) {
    return StreamSnapshot{std::move(name), properties, std::move(fractions)};
}

inline Properties all(double value) { return {value, value, value, value, value, value}; }

inline CaseSnapshot snapshot(std::string source, std::string title, std::vector<std::string> components,
                             std::vector<StreamSnapshot> streams) {
    return CaseSnapshot{std::move(source),     std::move(title),  "Peng-Robinson", "kPa",
                        std::move(components), std::move(streams)};
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace caselift::testing::comparison
