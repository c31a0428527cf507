// The reports' texts. The stream data workbook and the report builder title
// their one sheet alike, and the three workbooks head the parameter column
// alike; the comparison of cases has texts of its own below.
#pragma once

#include <string_view>

namespace caselift::reports {

inline constexpr std::string_view kSheetTitle = "Данные потоков";
inline constexpr std::string_view kParameterHeader = "Параметр";

}  // namespace caselift::reports

// The comparison of cases (reports/case_comparison.hpp).
namespace caselift::reports::comparison {

inline constexpr std::string_view kComparisonSheet = "Сравнение";  // further sheets: "Сравнение (2)", ...
inline constexpr std::string_view kSummarySheet = "Сводка";
// The tolerance cell's name, which the highlighting refers to.
inline constexpr std::string_view kToleranceName = "Допуск";
// In place of a value, where the case has no such stream or component.
inline constexpr std::string_view kMissing = "нет";

// «Сравнение»: the header rows and the row labels.
inline constexpr std::string_view kTitleLabel = "Название кейса";
inline constexpr std::string_view kFileLabel = "Файл кейса";
inline constexpr std::string_view kStreamHeader = "Поток";
inline constexpr std::string_view kBaseHeader = "База";
inline constexpr std::string_view kCaseHeader = "Кейс ";  // + its number from 1
inline constexpr std::string_view kDeltaHeader = "Δ";
inline constexpr std::string_view kDeltaPercentHeader = "Δ %";
// A component's row: this and the component's name.
inline constexpr std::string_view kFractionParameter = "Массовая доля ";

// «Сводка».
inline constexpr std::string_view kToleranceLabel = "Допуск (относительное изменение)";
inline constexpr std::string_view kPressureUnitLabel = "Единица давления";
inline constexpr std::string_view kMadeAtLabel = "Время сравнения";
inline constexpr std::string_view kSummaryCaseHeader = "Кейс";
inline constexpr std::string_view kSummaryFileHeader = "Файл";
inline constexpr std::string_view kSummaryTitleHeader = "Название";
inline constexpr std::string_view kSummaryPackageHeader = "Термодинамический пакет";
inline constexpr std::string_view kSummaryStreamsHeader = "Потоков";
inline constexpr std::string_view kSummaryComponentsHeader = "Компонентов";
inline constexpr std::string_view kStreamsAddedHeader = "Добавлены потоки";
inline constexpr std::string_view kStreamsRemovedHeader = "Удалены потоки";
inline constexpr std::string_view kComponentsAddedHeader = "Добавлены компоненты";
inline constexpr std::string_view kComponentsRemovedHeader = "Удалены компоненты";
inline constexpr std::string_view kDifferingHeader = "Значений с отличием";
inline constexpr std::string_view kLargestChangeHeader = "Наибольшее изменение, Δ %";
inline constexpr std::string_view kLargestStreamHeader = "Поток наибольшего изменения";
inline constexpr std::string_view kLargestParameterHeader = "Параметр наибольшего изменения";
// Values whose Δ or Δ % no number holds, as "stream: parameter"; they count
// as differing.
inline constexpr std::string_view kOverflowedHeader = "Переполнение Δ или Δ %";

}  // namespace caselift::reports::comparison
