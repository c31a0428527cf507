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

// The print layout of design documents (reports/design_pages.hpp): the main
// inscription's captions.
namespace caselift::reports::design {

// The change table's columns.
inline constexpr std::string_view kChangeNumber = "Изм.";
inline constexpr std::string_view kChangeCount = "Кол. уч.";
inline constexpr std::string_view kChangeSheet = "Лист";
inline constexpr std::string_view kChangeDocument = "№ док.";
inline constexpr std::string_view kChangeSignature = "Подп.";
inline constexpr std::string_view kChangeDate = "Дата";
// The roles, as the inscription shortens them.
inline constexpr std::string_view kDeveloped = "Разраб.";
inline constexpr std::string_view kChecked = "Пров.";
inline constexpr std::string_view kNormControl = "Н. контр.";
inline constexpr std::string_view kApproved = "Утв.";
// The document's stage and its sheets.
inline constexpr std::string_view kStage = "Стадия";
inline constexpr std::string_view kSheet = "Лист";
inline constexpr std::string_view kSheets = "Листов";

}  // namespace caselift::reports::design

// The material balance (reports/material_balance.hpp).
namespace caselift::reports::balance {

inline constexpr std::string_view kStreamsSheet = "Потоки";
inline constexpr std::string_view kCompositionSheet = "Состав";
inline constexpr std::string_view kEnergySheet = "Энергетические потоки";
inline constexpr std::string_view kClosureSheet = "Сведение баланса";
// In place of a value the simulator did not give.
inline constexpr std::string_view kAbsent = "—";

// «Потоки»: the header rows, above the labels, then the units' column.
inline constexpr std::string_view kConditionsCaption = "Объемы газа — при ";  // + the unit's conditions
inline constexpr std::string_view kParameterHeader = "Параметр";
inline constexpr std::string_view kUnitHeader = "Ед. изм.";

// «Состав»: the label columns, the columns of each stream's group and the
// totals' row.
inline constexpr std::string_view kComponentHeader = "Компонент";
inline constexpr std::string_view kMassPercent = "% масс.";
inline constexpr std::string_view kVolumePercent = "% об.";
inline constexpr std::string_view kTotal = "Итого";
// Between a stream's number and its name where both head a group.
inline constexpr std::string_view kNumberSeparator = " — ";
// Where a component's own molar mass is missing: how «Состав» gets it.
inline constexpr std::string_view kMolarMassFromFlows = " (вычисляется по расходам компонента)";

// «Энергетические потоки».
inline constexpr std::string_view kEnergyStreamHeader = "Энергетический поток";

// «Сведение баланса».
inline constexpr std::string_view kClosureItemHeader = "Поток, компонент";
inline constexpr std::string_view kInletsHeader = "Приход";
inline constexpr std::string_view kOutletsHeader = "Расход";
inline constexpr std::string_view kDifferenceHeader = "Небаланс";
inline constexpr std::string_view kShareUnit = "%";
inline constexpr std::string_view kNoteHeader = "Примечание";
inline constexpr std::string_view kInletsCaption = "Потоки на входе";
inline constexpr std::string_view kOutletsCaption = "Потоки на выходе";
inline constexpr std::string_view kMassTotal = "Итого по массе";
inline constexpr std::string_view kByComponent = "По компонентам";
inline constexpr std::string_view kBeyondTolerance = "небаланс больше допуска ";  // + the tolerance, "0,5 %"
inline constexpr std::string_view kNoInlet = "на входе нет этого вещества";
inline constexpr std::string_view kCannotCompute = "не вычисляется: нет значения у потоков ";  // + the names

}  // namespace caselift::reports::balance
