// The colours and style objects of the stream data workbook (the report the
// main window writes). The report builder has colours of its own, in ARGB;
// these are 6-digit RGB and belong to this one workbook.
#pragma once

#include <string_view>

#include "workbook/workbook.hpp"

namespace caselift::reports::stream_workbook {

// Colours, "RRGGBB".
inline constexpr std::string_view kHeaderColour = "4472C4";      // row 1
inline constexpr std::string_view kDataColour = "D9E1F2";        // property rows
inline constexpr std::string_view kCompHeaderColour = "70AD47";  // composition header
inline constexpr std::string_view kCompEvenColour = "E2EFDA";    // components at even positions
inline constexpr std::string_view kCompOddColour = "F2F2F2";     // components at odd positions
inline constexpr std::string_view kHeaderFontColour = "FFFFFF";

inline constexpr double kHeaderFontSize = 11.0;
inline constexpr double kHeaderRowHeight = 25.0;  // points

// Columns are fitted to their longest cell plus this margin, up to kMaxColumnWidth.
inline constexpr std::size_t kColumnMargin = 2;
inline constexpr std::size_t kMaxColumnWidth = 50;

// The style objects. No font face is named anywhere: cells keep the writer's
// default font unless a header font is given.
inline const workbook::Font header_font{true, kHeaderFontSize, std::string(kHeaderFontColour)};
inline const workbook::Fill header_fill{std::string(kHeaderColour)};
inline const workbook::Alignment header_alignment{"center", "center", true};

inline const workbook::Fill data_fill{std::string(kDataColour)};
inline const workbook::Alignment center_alignment{"center", "center", false};

inline const workbook::Font comp_header_font{true, kHeaderFontSize, std::string(kHeaderFontColour)};
inline const workbook::Fill comp_header_fill{std::string(kCompHeaderColour)};

inline const workbook::Fill comp_data_fill1{std::string(kCompEvenColour)};
inline const workbook::Fill comp_data_fill2{std::string(kCompOddColour)};

}  // namespace caselift::reports::stream_workbook
