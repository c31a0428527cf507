// GetValue in units other than the ones the program asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "standin_test.hpp"
#include "xlsx_reader.hpp"

namespace caselift::standin::testing {
namespace {

class Units : public StandinTest {
protected:
    caselift::testing::TempDir dir;
    Object s;

    void SetUp() override {
        StandinTest::SetUp();
        const auto path = dir / "units.json";
        write_file(path, R"({"title": "Units", "property_package": "PR", "components": [],
            "material_streams": [{"name": "S", "mass_flow": 3600.0, "molar_flow": 36.0,
              "actual_volume_flow": 3.6, "temperature": 25.0, "pressure": 101.325, "mass_density": 1000.0}]})");
        s = stream(open(utf8(path)), "S");
    }
};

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
    };
    for (const Case& c : cases) {
        const double got = s.get_object(c.property).call("GetValue", {c.unit}).as_double();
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
        {"Temperature", "kPa"},     {"Temperature", "c"}, {"Temperature", "°C"},    {"Pressure", "kpa"},
        {"Pressure", "kg/cm2"},     {"Pressure", "mPa"},  {"MassFlow", "kgmole/h"}, {"MolarFlow", "kg/h"},
        {"ActualVolumeFlow", "m3"}, {"MassDensity", ""},  {"MassDensity", "кг/м3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of([&] { (void)s.get_object(c.property).call("GetValue", {c.unit}); }),
                  std::string("Свойство ") + c.property + " потока «S»: неизвестная единица измерения «" + c.unit +
                      "»");
    }
}

}  // namespace
}  // namespace caselift::standin::testing
