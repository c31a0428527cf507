#include "simulation/stream_record.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace caselift {
namespace {

using Entries = std::vector<std::pair<std::string, double>>;

Entries entries_of(const CompositionMap& map) { return {map.begin(), map.end()}; }

// The names of a collection as the importer shares them: indexed, so that a
// long list is looked up through the index rather than by a scan.
std::shared_ptr<const CompositionMap::Names> names(std::size_t count) {
    auto out = std::make_shared<CompositionMap::Names>();
    for (std::size_t i = 0; i < count; ++i) out->append_unique("C" + std::to_string(i + 1), i);
    out->build_index();
    return out;
}

TEST(CompositionMap, LooksEveryNameUpAndGoesThroughThemInOrder) {
    for (const std::size_t count : {0u, 3u, 40u}) {
        const auto shared = names(count);
        std::vector<double> fractions;
        for (std::size_t i = 0; i < count; ++i) fractions.push_back(static_cast<double>(i) / 100.0);
        const CompositionMap map(shared, fractions);
        EXPECT_EQ(map.size(), count);
        EXPECT_EQ(map.empty(), count == 0);
        const Entries all = entries_of(map);
        ASSERT_EQ(all.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "C" + std::to_string(i + 1);
            EXPECT_EQ(all[i], (std::pair{name, fractions[i]}));
            const double* found = map.find(name);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(*found, fractions[i]) << name;
        }
        EXPECT_EQ(map.find("C0"), nullptr);
        EXPECT_EQ(map.find(""), nullptr);
    }
    EXPECT_TRUE(entries_of(CompositionMap{}).empty());
    EXPECT_EQ(CompositionMap{}.find("C1"), nullptr);
}

// Streams of one collection share the names: a consumer that changes one
// stream's map (a new name, another value) changes no other stream's.
TEST(CompositionMap, ChangingOneMapLeavesTheOthersThatShareItsNames) {
    const auto shared = names(12);
    const std::vector<double> fractions(12, 0.5);
    CompositionMap changed(shared, fractions);
    const CompositionMap other(shared, fractions);

    changed.insert_or_assign("C3", 0.25);
    changed.insert_or_assign("Ar", 0.125);
    changed.insert_or_assign("Ar", 0.0625);

    ASSERT_EQ(changed.size(), 13u);
    EXPECT_EQ(*changed.find("C3"), 0.25);
    EXPECT_EQ(*changed.find("Ar"), 0.0625);
    EXPECT_EQ(entries_of(changed).back(), (std::pair<std::string, double>{"Ar", 0.0625}));

    EXPECT_EQ(other.size(), 12u);
    EXPECT_EQ(*other.find("C3"), 0.5);
    EXPECT_EQ(other.find("Ar"), nullptr);
    EXPECT_EQ(shared->size(), 12u);

    CompositionMap built;  // a map from another source, name by name
    built.insert_or_assign("Methane", 0.9);
    built.insert_or_assign("Ethane", 0.1);
    EXPECT_EQ(entries_of(built), (Entries{{"Methane", 0.9}, {"Ethane", 0.1}}));
}

}  // namespace
}  // namespace caselift
