// GetValue in units other than the ones the program asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "standin_test.hpp"
#include "xlsx_reader.hpp"

namespace caselift::standin::testing {
namespace {

// Checks which figure GetValue returns for a property in a given unit, against a case that the
// fixture writes as JSON and opens through the automation members. Stream S holds figures that
// convert to round numbers or plain quotients, and stream E holds the simulator's empty values.
// SetUp must run in order: reset the simulator, write units.json, open it and keep S in s. Two
// tests walk tables over s, while the last opens the same file again to reach E.
class Units : public StandinTest {
protected:
    // Lives until the fixture object is destroyed, so the folder outlasts the inherited TearDown,
    // which resets the simulator.
    caselift::testing::TempDir dir;
    Object s;

    void SetUp() override {
        // The override replaces the base's SetUp, so it is called here, and first: after the open,
        // its reset would hit a simulator that already has this case.
        StandinTest::SetUp();
        const auto path = dir / "units.json";
        // 3600 kg/h is 1 kg/s, 3600 kJ/h is 1 kW and 101.325 kPa is 1 atm, so a wrong factor shows
        // plainly.
        write_file(path, R"({"title": "Units", "property_package": "PR", "components": [],
            "material_streams": [{"name": "S", "mass_flow": 3600.0, "molar_flow": 36.0,
              "actual_volume_flow": 3.6, "temperature": 25.0, "pressure": 101.325, "mass_density": 1000.0,
              "vapour_fraction": 0.25, "molecular_weight": 18.0, "mass_enthalpy": 4186.8, "molar_enthalpy": 4186.8,
              "heat_flow": 3600.0, "mass_heat_capacity": 4.1868, "viscosity": 1.0,
              "thermal_conductivity": 1.730734666, "std_gas_flow": 3.6, "std_ideal_liquid_volume_flow": 3.6},
             {"name": "E", "mass_flow": -32767, "mass_enthalpy": -32768}]})");
        s = stream(open(utf8(path)), "S");
    }
};

// Temperature needs an offset as well as a factor: 25 C gives 25 * 1.8 + 32 = 77 F, and 298.15 K *
// 1.8 = 536.67 R. The other quantities scale only, as 3.6 m3/h is 3600 l/h, or 60 l/min. Two
// spellings of one unit, such as kgmole/h and kmol/h, must give the same figure.
TEST_F(Units, GetValueConvertsWithinTheQuantity) {
    struct Case {
        const char* property;
        const char* unit;
        double expected;
    };
    const std::vector<Case> cases = {
        {"MassFlow", "kg/h", 3600.0},
        {"MassFlow", "kg/s", 1.0},
        {"MassFlow", "t/h", 3.6},
        {"MassFlow", "lb/h", 3600.0 / 0.45359237},
        {"MolarFlow", "kgmole/h", 36.0},
        {"MolarFlow", "kmol/h", 36.0},
        {"MolarFlow", "kgmole/s", 0.01},
        {"MolarFlow", "kmol/s", 0.01},
        {"MolarFlow", "lbmole/h", 36.0 / 0.45359237},
        {"ActualVolumeFlow", "m3/h", 3.6},
        {"ActualVolumeFlow", "m3/s", 0.001},
        {"ActualVolumeFlow", "l/min", 60.0},
        {"ActualVolumeFlow", "l/h", 3600.0},
        {"Temperature", "C", 25.0},
        {"Temperature", "K", 298.15},
        {"Temperature", "F", 77.0},
        {"Temperature", "R", 536.67},
        {"Pressure", "kPa", 101.325},
        {"Pressure", "Pa", 101325.0},
        {"Pressure", "bar", 1.01325},
        {"Pressure", "MPa", 0.101325},
        {"Pressure", "atm", 1.0},
        {"Pressure", "psia", 14.695948775513449},
        {"MassDensity", "kg/m3", 1000.0},
        {"MassDensity", "g/cm3", 1.0},
        {"MassDensity", "lb/ft3", 62.427960576144606},
        {"VapourFraction", "", 0.25},
        {"MolecularWeight", "", 18.0},
        {"MolecularWeight", "kg/kgmole", 18.0},
        {"MassEnthalpy", "kJ/kg", 4186.8},
        {"MassEnthalpy", "J/kg", 4186800.0},
        {"MassEnthalpy", "kcal/kg", 1000.0},
        {"MassEnthalpy", "Btu/lb", 4186.8 / 2.326},
        {"MolarEnthalpy", "kJ/kmol", 4186.8},
        {"MolarEnthalpy", "kcal/kgmole", 1000.0},
        {"HeatFlow", "kJ/h", 3600.0},
        {"HeatFlow", "kW", 1.0},
        {"HeatFlow", "W", 1000.0},
        {"HeatFlow", "MW", 0.001},
        {"HeatFlow", "kcal/h", 3600.0 / 4.1868},
        {"HeatFlow", "Btu/hr", 3600.0 / 1.05505585262},
        {"MassHeatCapacity", "kJ/kg-K", 4.1868},
        {"MassHeatCapacity", "Btu/lb-F", 1.0},
        {"Viscosity", "mPa-s", 1.0},
        {"Viscosity", "Pa-s", 0.001},
        {"ThermalConductivity", "W/m-K", 1.730734666},
        {"ThermalConductivity", "Btu/hr-ft-F", 1.0},
        {"StdGasFlow", "m3/s", 0.001},
        {"StdIdealLiqVolFlow", "l/h", 3600.0},
    };
    for (const Case& c : cases) {
        const double got = s.get_object(c.property).call("GetValue", {c.unit}).as_double();
        // The tolerance is relative because the expected figures run from 0.001 to 4186800: for
        // 3600 it is 3.6e-9. An expected value of 0 would leave no tolerance.
        EXPECT_NEAR(got, c.expected, 1e-12 * std::abs(c.expected)) << c.property << " in " << c.unit;
    }
}

TEST_F(Units, AUnitOutsideTheQuantityFails) {
    struct Case {
        const char* property;
        const char* unit;
    };
    // Units match exactly: another quantity's unit, another letter case or
    // the program's own pressure identifiers are not the simulator's.
    const std::vector<Case> cases = {
        {"Temperature", "kPa"},      {"Temperature", "c"},          {"Temperature", "°C"},    {"Pressure", "kpa"},
        {"Pressure", "kg/cm2"},      {"Pressure", "mPa"},           {"MassFlow", "kgmole/h"}, {"MolarFlow", "kg/h"},
        {"ActualVolumeFlow", "m3"},  {"MassDensity", ""},           {"MassDensity", "кг/м3"}, {"VapourFraction", "%"},
        {"MolecularWeight", "kg/h"}, {"MassEnthalpy", "kJ/kgmole"}, {"HeatFlow", "kJ/kg"},    {"Viscosity", "cp"},
    };
    for (const Case& c : cases) {
        // failure_of gives "(no failure)" when nothing is thrown, so a unit accepted by mistake
        // fails the comparison too. The whole text is compared, which ties the failure to this
        // property, stream and unit.
        EXPECT_EQ(failure_of([&] { (void)s.get_object(c.property).call("GetValue", {c.unit}); }),
                  std::string("Свойство ") + c.property + " потока «S»: неизвестная единица измерения «" + c.unit +
                      "»");
    }
}

// The simulator's empty value is what it is in every unit: never converted.
TEST_F(Units, TheEmptyValueIsTheSameInEveryUnit) {
    // The fixture keeps only stream S, so the case is opened again from the file SetUp wrote.
    const Object e = stream(open(utf8(dir / "units.json")), "E");
    for (const char* unit : {"kg/h", "t/h", "lb/h"})
        EXPECT_EQ(e.get_object("MassFlow").call("GetValue", {unit}).as_double(), -32767.0) << unit;
    // Both markers, -32767 and -32768, are covered and compared exactly; a conversion to kcal/kg
    // would have given about -7826.5 here.
    EXPECT_EQ(e.get_object("MassEnthalpy").call("GetValue", {"kcal/kg"}).as_double(), -32768.0);
    // An empty value does not bypass the unit check: an unknown spelling still fails.
    EXPECT_EQ(failure_of([&] { (void)e.get_object("MassFlow").call("GetValue", {"kg/hr"}); }),
              "Свойство MassFlow потока «E»: неизвестная единица измерения «kg/hr»");
}

}  // namespace
}  // namespace caselift::standin::testing
