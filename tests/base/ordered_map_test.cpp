#include "base/ordered_map.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace caselift {
namespace {

using Entries = std::vector<std::pair<std::string, int>>;

Entries entries_of(const OrderedMap<int>& map) { return {map.begin(), map.end()}; }

std::string key(int i) { return "ключ-" + std::to_string(i); }

// Small maps are scanned and larger ones indexed, so each behaviour is checked
// on both sides of that line and on a map that grows well past it.
class OrderedMapSizes : public ::testing::TestWithParam<int> {};

TEST_P(OrderedMapSizes, KeepsOrderAndReplacesInPlace) {
    const int n = GetParam();
    OrderedMap<int> map;
    Entries expected;
    for (int i = 0; i < n; ++i) {
        map.insert_or_assign(key(i), i);
        expected.emplace_back(key(i), i);
        // A lookup between insertions: the index, once there, must follow.
        ASSERT_NE(map.find(key(i / 2)), nullptr) << i;
    }
    for (int i = 0; i < n; i += 3) {
        map.insert_or_assign(key(i), -i);
        expected[static_cast<std::size_t>(i)].second = -i;
    }
    EXPECT_EQ(entries_of(map), expected);
    for (int i = 0; i < n; ++i) {
        const int* found = map.find(key(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, expected[static_cast<std::size_t>(i)].second);
    }
    EXPECT_EQ(map.find(key(n)), nullptr);
    EXPECT_FALSE(map.contains("ключ"));
}

TEST_P(OrderedMapSizes, AppendedKeysAreFoundByEveryKindOfLookup) {
    const int n = GetParam();
    OrderedMap<int> map;
    for (int i = 0; i < n; ++i) map.append_unique(key(i), i);

    // A const lookup before any index exists, and on a copy.
    const OrderedMap<int> copy = map;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(copy.contains(key(i))) << i;

    // A non-const lookup builds the index of a large map; more appended
    // behind it are then found by a const lookup through the index for the
    // first part and a scan of the rest.
    if (n > 0) {
        ASSERT_EQ(map.find(key(0)), &map.begin()->second);
    }
    for (int i = n; i < 2 * n; ++i) map.append_unique(key(i), i);
    const OrderedMap<int>& reader = map;
    for (int i = 0; i < 2 * n; ++i) {
        const int* found = reader.find(key(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, i);
    }
    // insert_or_assign on an appended key replaces it rather than adding one.
    if (n > 0) {
        map.insert_or_assign(key(2 * n - 1), 7);
        EXPECT_EQ(map.size(), static_cast<std::size_t>(2 * n));
        EXPECT_EQ(*map.find(key(2 * n - 1)), 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OrderedMapSizes, ::testing::Values(0, 1, 6, 8, 9, 200, 3000));

TEST(OrderedMap, KeysDifferInBytesOnly) {
    OrderedMap<int> map;
    for (const char* k : {"H2O", "h2o", "H2O ", "", "Н2О"}) map.insert_or_assign(k, static_cast<int>(map.size()));
    for (int i = 0; i < 20; ++i) map.insert_or_assign(key(i), 0);  // past the scanned size
    EXPECT_EQ(*map.find("H2O"), 0);
    EXPECT_EQ(*map.find("h2o"), 1);
    EXPECT_EQ(*map.find(""), 3);
    EXPECT_EQ(*map.find("Н2О"), 4);  // Cyrillic letters that look Latin
    EXPECT_EQ(map.find("H2"), nullptr);
}

}  // namespace
}  // namespace caselift
