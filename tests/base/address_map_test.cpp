#include "base/address_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace caselift {
namespace {

// Random inserts, lookups and erasures, checked against std::unordered_map
// after every step. The keys are neighbouring aligned addresses, so homes
// collide, probe runs wrap round the end of the table and erasures must move
// entries back across it.
TEST(AddressMap, AgreesWithAnOrdinaryMapThroughInsertsAndErasures) {
    std::vector<std::uint64_t> storage(3000);
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> pick(0, storage.size() - 1);
    std::uniform_int_distribution<int> action(0, 9);

    AddressMap<int> map;
    std::unordered_map<const void*, int> reference;
    for (int step = 0; step < 100000; ++step) {
        const void* key = &storage[pick(random)];
        const int what = action(random);
        if (what < 5) {
            const auto [value, inserted] = map.emplace(key, step);
            const bool expected = reference.emplace(key, step).second;
            ASSERT_EQ(inserted, expected) << step;
            ASSERT_EQ(*value, reference.at(key)) << step;
        } else if (what < 8) {
            ASSERT_EQ(map.erase(key), reference.erase(key) == 1) << step;
        } else {
            const int* found = map.find(key);
            const auto it = reference.find(key);
            ASSERT_EQ(found != nullptr, it != reference.end()) << step;
            if (found != nullptr) {
                ASSERT_EQ(*found, it->second) << step;
            }
        }
        ASSERT_EQ(map.size(), reference.size()) << step;
    }
    // Every entry is found where it should be, and for_each visits each once.
    for (const auto& [key, value] : reference) {
        const int* found = map.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, value);
    }
    std::size_t visited = 0;
    map.for_each([&](const void* key, int value) {
        EXPECT_EQ(reference.at(key), value);
        ++visited;
    });
    EXPECT_EQ(visited, reference.size());

    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(&storage[0]), nullptr);
    EXPECT_FALSE(map.erase(&storage[0]));
    EXPECT_TRUE(map.emplace(&storage[0], 7).second);
    EXPECT_EQ(*map.find(&storage[0]), 7);
}

}  // namespace
}  // namespace caselift
