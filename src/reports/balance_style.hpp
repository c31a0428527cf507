// The looks of the material balance's tables: printed in a design package,
// so plain lines and one light fill for the headers; a closure beyond its
// tolerance stands out as the comparison's differing values do.
#pragma once

#include <string>
#include <string_view>

#include "workbook/workbook.hpp"

namespace caselift::reports::balance_style {

inline constexpr std::string_view kHeaderColour = "DDEBF7";
inline constexpr std::string_view kCaptionColour = "F2F2F2";  // a block's caption row, the totals
inline constexpr std::string_view kBeyondColour = "FFC7CE";
inline constexpr std::string_view kBeyondFontColour = "9C0006";

// «Состав»: the decimals of its percentages and of its gas volumes; its
// mass flows and molar masses take those of their quantities.
inline constexpr int kPercentDecimals = 3;
inline constexpr int kVolumeDecimals = 2;
// The closure's masses and their share.
inline constexpr int kClosureDecimals = 2;
inline constexpr int kShareDecimals = 3;

// Column widths, in the format's units: at least and at most, and the line
// of text a row holds, in points.
inline constexpr double kLeastValueWidth = 10.0;
inline constexpr double kMostValueWidth = 18.0;
// «Состав»: the molar mass's column, and the gas volume's, whose unit names
// its conditions.
inline constexpr double kLeastMolarMassWidth = 16.0;
inline constexpr double kLeastVolumeWidth = 13.0;
inline constexpr double kMostLabelWidth = 48.0;
inline constexpr double kMostNoteWidth = 40.0;

inline const workbook::Border thin_border{};
inline const workbook::Font header_font{true, std::nullopt, std::nullopt};
inline const workbook::Fill header_fill{std::string(kHeaderColour)};
inline const workbook::Fill caption_fill{std::string(kCaptionColour)};
inline const workbook::Fill beyond_fill{std::string(kBeyondColour)};
inline const workbook::Font beyond_font{true, std::nullopt, std::string(kBeyondFontColour)};
inline const workbook::Alignment header_alignment{"center", "center", true};
inline const workbook::Alignment label_alignment{"left", "center", false};
inline const workbook::Alignment wrapped_alignment{"left", "center", true};
inline const workbook::Alignment center_alignment{"center", "center", false};
inline const workbook::Alignment number_alignment{"right", "center", false};

}  // namespace caselift::reports::balance_style
