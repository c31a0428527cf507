// The lines and type sizes of the print layout of design documents
// (reports/design_pages.hpp). Sizes are as printed, in points; the layout
// divides them by its scale.
#pragma once

#include <string_view>

namespace caselift::reports::design_style {

// The frame and the inscription's outline and main divisions; its other lines.
inline constexpr std::string_view kMainLine = "medium";
inline constexpr std::string_view kThinLine = "thin";
inline constexpr std::string_view kNoLine = "none";

inline constexpr double kCaptionSize = 7.0;  // the change table, the roles, «Стадия», «Лист», «Листов»
inline constexpr double kTextSize = 10.0;  // the object, the organisation, the sheet numbers, the stage
inline constexpr double kNameSize = 11.0;  // the document's name (bold)
inline constexpr double kCodeSize = 14.0;  // the document code (bold)

}  // namespace caselift::reports::design_style
