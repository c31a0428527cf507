// The style texts of the model and the writer's codes for them: one table for
// checking a value when it is set and for writing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace caselift::workbook::detail {

// "RRGGBB" or "AARRGGBB" (hex digits in either case) -> 0xRRGGBB; the alpha
// byte is dropped.
std::optional<std::uint32_t> colour_rgb(std::string_view text);

// Alignment and border names -> libxlsxwriter's codes (LXW_ALIGN_*,
// LXW_BORDER_*).
std::optional<std::uint8_t> horizontal_code(std::string_view name);
std::optional<std::uint8_t> vertical_code(std::string_view name);
std::optional<std::uint8_t> border_code(std::string_view name);

}  // namespace caselift::workbook::detail
