// Text for the console: control characters and broken UTF-8 shown visibly.
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "console_visible_cases.hpp"

namespace caselift {
namespace {

TEST(ConsoleVisible, ShowsControlCharactersAndBrokenBytesAndKeepsTheRest) {
    for (const auto& c : testing::console_visible_cases()) EXPECT_EQ(console_visible(c.text), c.shown) << c.label;
}

} // namespace
} // namespace caselift
