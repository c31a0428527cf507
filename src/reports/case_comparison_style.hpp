// The colours and number formats of the comparison of cases. Its header rows
// look like the stream data workbook's header row; the rest is its own.
#pragma once

#include <string_view>

#include "reports/stream_workbook_style.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports::comparison_style {

// Rows of a stream or component that a changed case has and the base has not,
// and of one the base has and some changed case has not.
inline constexpr std::string_view kAddedColour = "C6EFCE";
inline constexpr std::string_view kRemovedColour = "FFC7CE";
// A value that differs: laid over the Δ % cell by the conditional format.
inline constexpr std::string_view kDifferingColour = "FFEB9C";
inline constexpr std::string_view kDifferingFontColour = "9C5700";

// Values as the stream data workbook shows them: properties with 2 decimals,
// mass fractions with 4. Δ % in percent, with 2 decimals or as many more as
// its first two significant digits need (up to kMaxPercentDecimals).
inline constexpr int kPropertyDecimals = 2;
inline constexpr int kFractionDecimals = 4;
inline constexpr int kPercentDecimals = 2;
inline constexpr int kMaxPercentDecimals = 10;
inline constexpr std::string_view kTimestampFormat = "dd.mm.yyyy hh:mm:ss";
// The tolerance as given: 2 decimals, more when it has them.
inline constexpr std::string_view kToleranceFormat = "0.00######%";

inline const workbook::Font& header_font = stream_workbook::header_font;
inline const workbook::Fill& header_fill = stream_workbook::header_fill;
inline const workbook::Alignment& header_alignment = stream_workbook::header_alignment;
inline const workbook::Alignment& center_alignment = stream_workbook::center_alignment;
inline const workbook::Alignment left_alignment{"left", "center", false};
// Lists of names, which may be long: they wrap within their column.
inline const workbook::Alignment wrap_alignment{"left", "center", true};
inline const workbook::Font label_font{true, std::nullopt, std::nullopt};

inline const workbook::Fill added_fill{std::string(kAddedColour)};
inline const workbook::Fill removed_fill{std::string(kRemovedColour)};
inline const workbook::Fill differing_fill{std::string(kDifferingColour)};
inline const workbook::Font differing_font{true, std::nullopt, std::string(kDifferingFontColour)};

}  // namespace caselift::reports::comparison_style
