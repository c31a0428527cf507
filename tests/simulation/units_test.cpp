// The unit table against values worked out by hand.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "simulation/stream_quantities.hpp"
#include "simulation/units.hpp"

namespace caselift::units {
namespace {

struct Case {
    Quantity quantity;
    const char* id;
    double reference;  // in the quantity's reference unit
    double expected;
    double tolerance;
};

TEST(UnitTable, ConvertsFromTheReferenceUnit) {
    const Case cases[] = {
        // Gas volumes from one kgmole/h: R·T/P at 101.325 kPa.
        {Quantity::MolarFlow, "m3/h@20C", 1.0, 24.055, 5e-4},
        {Quantity::MolarFlow, "m3/h@0C", 1.0, 22.414, 5e-4},
        {Quantity::MolarFlow, "m3/h@15C", 1.0, 23.645, 5e-4},
        {Quantity::MolarFlow, "km3/d@20C", 1000.0, 24.055 * 24.0, 0.02},
        {Quantity::MolarFlow, "Mm3/d@0C", 1e6, 22.414 * 24.0, 0.02},
        {Quantity::MolarFlow, "Mm3/d@15C", 1e6, 23.645 * 24.0, 0.02},
        {Quantity::MolarFlow, "km3/d@0C", 1000.0, 22.414 * 24.0, 0.02},
        {Quantity::MolarFlow, "km3/d@15C", 1000.0, 23.645 * 24.0, 0.02},
        {Quantity::MolarFlow, "Mm3/d@20C", 1e6, 24.055 * 24.0, 0.02},
        {Quantity::MolarFlow, "kgmole/h", 12.5, 12.5, 0.0},
        // 1 Гкал/ч = 4.1868 GJ/h = 1163 kW.
        {Quantity::HeatFlow, "kW", 4.1868e6, 1163.0, 1e-9},
        {Quantity::HeatFlow, "Gcal/h", 4.1868e6, 1.0, 1e-12},
        {Quantity::HeatFlow, "MW", 3.6e6, 1.0, 1e-12},
        {Quantity::MassFlow, "t/h", 52000.0, 52.0, 1e-12},
        {Quantity::MassFlow, "kg/s", 3600.0, 1.0, 1e-12},
        {Quantity::Temperature, "K", -18.4, 254.75, 1e-9},
        {Quantity::Pressure, "MPa", 6500.0, 6.5, 1e-12},
        {Quantity::Pressure, "bar", 6500.0, 65.0, 1e-12},
        // 98.0665 kPa is one kgf/cm²; gauge against 101.325 kPa.
        {Quantity::Pressure, "kg/cm2", 98.0665, 1.0, 1e-12},
        {Quantity::Pressure, "kg/cm2_g", 101.325 + 98.0665, 1.0, 1e-12},
        {Quantity::Pressure, "kg/cm2_g", 101.325, 0.0, 1e-12},
        {Quantity::MassEnthalpy, "kcal/kg", -4186.8, -1000.0, 1e-9},
        {Quantity::MolarEnthalpy, "kcal/kgmole", 4186.8, 1000.0, 1e-9},
        {Quantity::Fraction, "%", 0.25, 25.0, 1e-12},
        {Quantity::Viscosity, "mPa-s", 0.012, 0.012, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Unit* unit = find_unit(c.quantity, c.id);
        ASSERT_NE(unit, nullptr);
        EXPECT_NEAR(unit->from_reference(c.reference), c.expected, c.tolerance);
    }
}

// A volume at reference conditions names them in its label, so that 20 °C
// and 0 °C are never taken for one another.
TEST(UnitTable, GasVolumesNameTheirConditions) {
    for (const Unit& u : units_of(Quantity::MolarFlow)) {
        if (u.id == "kgmole/h") continue;
        SCOPED_TRACE(u.id);
        ASSERT_FALSE(u.conditions.empty());
        EXPECT_NE(u.label.find(u.conditions), std::string_view::npos);
        EXPECT_NE(u.conditions.find("101,325 кПа"), std::string_view::npos);
    }
    EXPECT_EQ(find_unit(Quantity::MolarFlow, "m3/h@20C")->label, "ст. м³/ч (20 °C, 101,325 кПа)");
    EXPECT_EQ(find_unit(Quantity::MolarFlow, "m3/h@0C")->label, "нм³/ч (0 °C, 101,325 кПа)");
}

TEST(UnitTable, LookupsByNameAndIdentifier) {
    // Identifiers are exact, and belong to their quantity only.
    EXPECT_EQ(find_unit(Quantity::Pressure, "mpa"), nullptr);
    EXPECT_EQ(find_unit(Quantity::MassFlow, "kPa"), nullptr);
    std::set<std::pair<Quantity, std::string_view>> seen;
    for (const Unit& u : unit_table()) EXPECT_TRUE(seen.insert({u.quantity, u.id}).second) << u.id;
    // Every quantity has its name back, and its reference unit converts nothing.
    for (const Unit& u : unit_table()) {
        EXPECT_EQ(quantity_from_name(quantity_name(u.quantity)), u.quantity);
        const Unit& reference = reference_unit(u.quantity);
        EXPECT_EQ(reference.from_reference(123.25), 123.25) << reference.id;
    }
    EXPECT_EQ(quantity_from_name("Mass_Flow"), std::nullopt);
}

// What the table of quantities asks for is read in a reference unit that the
// unit table knows, so a report can convert every value it reads.
TEST(StreamQuantities, EveryRowNamesAQuantityOfTheUnitTableAndAKeyOfItsOwn) {
    std::set<std::string_view> keys;
    for (const StreamQuantity& q : stream_quantities()) {
        SCOPED_TRACE(std::string(q.key));
        EXPECT_TRUE(keys.insert(q.key).second);
        EXPECT_FALSE(units_of(q.quantity).empty());
        EXPECT_FALSE(q.member.empty());
        EXPECT_FALSE(q.label.empty());
        // The name is the label without its unit: a report that shows the
        // unit in a column of its own shows the label's beginning.
        EXPECT_FALSE(q.name.empty());
        if (q.source != MemberSource::StreamArray) {
            EXPECT_EQ(q.label.substr(0, q.name.size()), q.name);
        }
    }
}

}  // namespace
}  // namespace caselift::units
