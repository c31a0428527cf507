// Texts that the stream data workbook and the report builder share: both
// title their one sheet alike, and the parameter column is headed alike.
#pragma once

#include <string_view>

namespace caselift::reports {

inline constexpr std::string_view kSheetTitle = "Данные потоков";
inline constexpr std::string_view kParameterHeader = "Параметр";

}  // namespace caselift::reports
