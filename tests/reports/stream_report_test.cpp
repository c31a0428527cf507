// The standard stream report laid out on a builder, checked in the saved
// file. The stream maps are built here in the importer's shape.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "report_fixture.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"

namespace caselift::reports_test {
namespace {

namespace fs = std::filesystem;

// The labels expected in column A, in sheet order, so entry i belongs i rows below the first data
// row. Pressure ends in Cyrillic "кПа" here, while the importer's maps spell the unit in Latin
// letters, so this list can't serve as keys for an importer record.
const std::vector<std::string> kRowLabels = {
    "Массовый расход, кг/ч", "Молярный расход, кгмоль/ч", "Фактический объемный расход, м3/ч", "Температура, °C",
    "Давление, кПа",         "Плотность массы, кг/м3",
};
constexpr int kPressureRow = 4;  // index in kRowLabels

// A record as the case importer builds it: six properties in order with the
// pressure under "Давление, <unit>", then the composition.
StreamRecord importer_record(std::string_view unit, std::vector<std::optional<double>> six) {
    StreamRecord record;
    // The numbers in `six` carry no names, so this order is the contract for callers. Pressure is
    // the one label that changes with `unit`.
    const std::vector<std::string> labels_in_order = {
        std::string(labels::kMassFlow),    std::string(labels::kMolarFlow), std::string(labels::kActualVolumeFlow),
        std::string(labels::kTemperature), labels::pressure(unit),          std::string(labels::kMassDensity),
    };
    // The index into the labels is unchecked, so `six` must not hold more than six entries. An
    // absent value is stored as a label with an empty optional, which differs from a label missing
    // from the map.
    for (std::size_t i = 0; i < six.size(); ++i) record.properties.insert_or_assign(labels_in_order[i], six[i]);
    record.composition.insert_or_assign("Methane", 0.9);
    return record;
}

// Puts in just the labels given, so a test can leave a label out entirely instead of storing it
// without a value. If a label is repeated, the last value stays.
StreamRecord record_with(std::initializer_list<std::pair<std::string, std::optional<double>>> entries) {
    StreamRecord record;
    for (const auto& [label, value] : entries) record.properties.insert_or_assign(label, value);
    return record;
}

// GoogleTest builds a new fixture object for each test, so a test may add streams to `data`
// without affecting the others.
class StreamReport : public ReportTest {
protected:
    StreamData data;

    void SetUp() override {
        data.insert_or_assign("Сырой газ", importer_record("kPa", {52000.0, 2563.03, 888.99, 35.0, 6500.0, 58.49}));
        // The missing third value is the actual volume flow. It produces the one empty data cell,
        // row 6 of this stream's column.
        data.insert_or_assign("Газ сепарации V-100",
                              importer_record("kPa", {1428.75, 20.76, std::nullopt, 34.62, 6451.3, 688.4}));
    }

    // The values of one report column, rows r0 + 3 to r0 + 8.
    static std::vector<json> column(const XlsxDump& dump, std::int64_t r0, std::int64_t col) {
        // r0 is the title row: the header sits at r0 + 2 and the six values follow. With r0 = 5
        // this reads rows 8 to 13. Empty cells come back as JSON null, and JSON numbers compare by
        // value, so an expected 52000 matches a stored 52000.0.
        std::vector<json> values;
        for (std::int64_t row = r0 + 3; row <= r0 + 8; ++row) values.push_back(dump.value(row, col));
        return values;
    }
};

TEST_F(StreamReport, LaysOutTheReportOnANewBuilder) {
    ExcelReportHandler report(path);
    HYSYSExcelFormatter::format_stream_report(report, {"Сырой газ", "Газ сепарации V-100"}, data);
    // Title in row 1, a blank row 2, the header in row 3 and six data rows 4 to 9 leave the cursor
    // on row 10, the first free row.
    EXPECT_EQ(report.current_row, 10);
    // Formatting works on the builder in memory, so nothing may be on disk yet.
    EXPECT_FALSE(fs::exists(path));

    const auto dump = saved(report);
    EXPECT_EQ(dump.title(), "Данные потоков");
    EXPECT_EQ(dump.value(1, 1), "Отчет HYSYS");
    // The title spans the label column plus one column per requested stream: 1 + 2 = 3, hence A to
    // C.
    EXPECT_EQ(dump.sheet().at("merged"), json::array({"A1:C1"}));
    EXPECT_EQ(cell_at(dump, 1, 1).at("font").at("size"), 14.0);
    EXPECT_EQ(dump.row_height(1), 25.0);
    for (std::int64_t col = 1; col <= 3; ++col) EXPECT_TRUE(dump.value(2, col).is_null());
    EXPECT_FALSE(dump.row_height(2).has_value());

    EXPECT_EQ(dump.value(3, 1), "Параметр");
    EXPECT_EQ(dump.value(3, 2), "Сырой газ");
    EXPECT_EQ(dump.value(3, 3), "Газ сепарации V-100");
    EXPECT_EQ(dump.fill(3, 3), "FF4472C4");
    EXPECT_EQ(dump.row_height(3), 25.0);

    for (std::size_t i = 0; i < kRowLabels.size(); ++i) {
        const auto row = static_cast<std::int64_t>(4 + i);
        SCOPED_TRACE(kRowLabels[i]);
        EXPECT_EQ(dump.value(row, 1), kRowLabels[i]);
        // The stripe depends on whether the sheet row is even or odd, so the first data row, 4,
        // gets the blue one.
        const std::string stripe = row % 2 == 0 ? "FFD9E1F2" : "FFE7E6E6";
        for (std::int64_t col = 1; col <= 3; ++col) {
            EXPECT_EQ(dump.fill(row, col), stripe);
            EXPECT_EQ(cell_at(dump, row, col).at("alignment").at("horizontal"), "center");
        }
    }
    EXPECT_EQ(column(dump, 1, 2), (std::vector<json>{52000, 2563.03, 888.99, 35, 6500, 58.49}));
    EXPECT_EQ(column(dump, 1, 3), (std::vector<json>{1428.75, 20.76, nullptr, 34.62, 6451.3, 688.4}));
    EXPECT_EQ(number_format(dump, 4, 2), "0.00");
    EXPECT_EQ(number_format(dump, 6, 3), "General");  // the absent value
    EXPECT_EQ(number_format(dump, 4, 1), "General");  // the label

    // Column A is capped: its longest label has 33 letters. Stream columns
    // are fitted to their names and values within 12 to 30.
    EXPECT_EQ(dump.column_width("A"), 30.0);
    // The name has 9 letters. With the margin of 2 seen in column C (19 + 2 = 21) that makes 11,
    // which the lower limit raises to 12.
    EXPECT_EQ(dump.column_width("B"), 12.0);
    EXPECT_EQ(dump.column_width("C"), 21.0);  // its 19-letter name
    EXPECT_FALSE(dump.column_width("D").has_value());

    for (std::int64_t row = 1; row <= 9; ++row)
        for (std::int64_t col = 1; col <= 3; ++col) EXPECT_TRUE(bordered(dump, report, row, col)) << row << "," << col;
    // One row below and one column to the right of the table must stay bare, which pins the
    // border's extent from the outside.
    EXPECT_TRUE(no_border(dump, 10, 1));
    EXPECT_TRUE(no_border(dump, 1, 4));
    // The freeze cell is in column B, one row below the cursor: 10 + 1 = 11. In the test that
    // starts at row 5 the cursor ends on 14, which gives B15.
    EXPECT_EQ(dump.sheet().at("freeze"), "B11");
}

TEST_F(StreamReport, StartsAtTheCursorButBordersFromRowOne) {
    ExcelReportHandler report(path);
    report.current_row = 5;
    HYSYSExcelFormatter::format_stream_report(report, {"Сырой газ"}, data, "Свой заголовок");
    // A report advances the cursor by nine rows wherever it starts: 5 + 9 = 14.
    EXPECT_EQ(report.current_row, 14);

    const auto dump = saved(report);
    EXPECT_EQ(dump.value(5, 1), "Свой заголовок");
    EXPECT_EQ(dump.sheet().at("merged"), json::array({"A5:B5"}));
    EXPECT_EQ(dump.value(7, 1), "Параметр");
    EXPECT_EQ(dump.value(7, 2), "Сырой газ");
    EXPECT_EQ(dump.value(8, 1), kRowLabels[0]);
    EXPECT_EQ(dump.value(13, 1), kRowLabels[5]);
    EXPECT_EQ(column(dump, 5, 2), (std::vector<json>{52000, 2563.03, 888.99, 35, 6500, 58.49}));
    // Row 8 is even, so this start gives the same first stripe as a start at row 1. Starting at
    // row 6 would put the first data row on 9 and begin with the grey stripe.
    EXPECT_EQ(dump.fill(8, 2), "FFD9E1F2");  // striped by the row's own number
    EXPECT_EQ(dump.fill(9, 2), "FFE7E6E6");
    for (std::int64_t row = 1; row <= 13; ++row)
        for (std::int64_t col = 1; col <= 2; ++col) EXPECT_TRUE(bordered(dump, report, row, col)) << row << "," << col;
    EXPECT_TRUE(no_border(dump, 14, 1));
    EXPECT_EQ(dump.sheet().at("freeze"), "B15");
}

TEST_F(StreamReport, WithoutStreamsHoldsOnlyTheLabels) {
    ExcelReportHandler report(path);
    // `data` still holds two streams. Columns come from the list of names, not from the map, so an
    // empty list yields none.
    HYSYSExcelFormatter::format_stream_report(report, {}, data);
    const auto dump = saved(report);
    // With the label column alone the title covers a single cell, and no merge is recorded.
    EXPECT_EQ(dump.sheet().at("merged"), json::array());
    EXPECT_EQ(dump.value(1, 1), "Отчет HYSYS");
    EXPECT_EQ(dump.value(3, 1), "Параметр");
    EXPECT_EQ(dump.value(9, 1), kRowLabels[5]);
    EXPECT_EQ(dump.column_width("A"), 30.0);
    EXPECT_FALSE(dump.column_width("B").has_value());
    for (std::int64_t row = 1; row <= 9; ++row) EXPECT_TRUE(thin_box(dump, row, 1)) << row;
    EXPECT_EQ(dump.sheet().at("freeze"), "B11");
    // Column B holds only the frozen cell the freeze addresses: no value, no style.
    for (std::int64_t row = 1; row <= 9; ++row) EXPECT_TRUE(dump.value(row, 2).is_null());
    EXPECT_TRUE(no_border(dump, 1, 2));
}

TEST_F(StreamReport, RepeatedAndMissingStreamsMakeTheirColumns) {
    // This record lacks five of the six labels altogether. They must read as empty just as labels
    // stored without a value do.
    data.insert_or_assign("Без давления", record_with({{std::string(labels::kMassFlow), 10.5}}));
    ExcelReportHandler report(path);
    HYSYSExcelFormatter::format_stream_report(
        report, {"Газ сепарации V-100", "Нет в карте", "Газ сепарации V-100", "Без давления"}, data);
    const auto dump = saved(report);
    EXPECT_EQ(dump.sheet().at("merged"), json::array({"A1:E1"}));
    EXPECT_EQ(dump.value(3, 2), "Газ сепарации V-100");
    EXPECT_EQ(dump.value(3, 4), "Газ сепарации V-100");
    EXPECT_EQ(column(dump, 1, 2), column(dump, 1, 4));
    EXPECT_EQ(dump.column_width("B"), dump.column_width("D"));

    EXPECT_EQ(dump.value(3, 3), "Нет в карте");
    // A name with no record is not an error: its header is written and its six values stay empty.
    EXPECT_EQ(column(dump, 1, 3), std::vector<json>(6, nullptr));
    EXPECT_EQ(dump.fill(4, 3), "FFD9E1F2");  // an empty cell still has its stripe

    EXPECT_EQ(column(dump, 1, 5), (std::vector<json>{10.5, nullptr, nullptr, nullptr, nullptr, nullptr}));
    for (std::int64_t row = 1; row <= 9; ++row) EXPECT_TRUE(bordered(dump, report, row, 5)) << row;
}

// The pressure row reads "Давление, кПа" and, failing that, the importer's
// "Давление, kPa"; a record in any other unit leaves it empty.
TEST_F(StreamReport, PressureRowTakesCyrillicOrImporterKilopascals) {
    struct Case {
        const char* name;
        StreamRecord record;
        json pressure;
    };
    // The choice between the two labels goes by presence, not by value: a Cyrillic label without a
    // value still hides the 1.0 under the importer's label. The 0.0 in kg/cm2_g must likewise show
    // as an empty cell, not as a zero.
    const std::vector<Case> cases = {
        {"Cyrillic label", record_with({{"Давление, кПа", 101.33}}), 101.33},
        {"importer map in kPa", importer_record("kPa", {1.0, 2.0, 3.0, 4.0, 101.33, 6.0}), 101.33},
        {"importer map in bar", importer_record("bar", {1.0, 2.0, 3.0, 4.0, 1.01, 6.0}), nullptr},
        {"importer map in kg/cm2_g", importer_record("kg/cm2_g", {1.0, 2.0, 3.0, 4.0, 0.0, 6.0}), nullptr},
        {"both labels: the Cyrillic one wins", record_with({{"Давление, kPa", 1.0}, {"Давление, кПа", 2.0}}), 2.0},
        {"Cyrillic label without a value", record_with({{"Давление, кПа", std::nullopt}, {"Давление, kPa", 1.0}}),
         nullptr},
        {"importer value absent", importer_record("kPa", {1.0, 2.0, 3.0, 4.0, std::nullopt, 6.0}), nullptr},
    };
    // One stream per case, side by side in one report.
    StreamData streams;
    // Fixes the column order to that of `cases`. The names must stay distinct, because a repeated
    // one would replace the earlier record in `streams`.
    std::vector<std::string> names;
    for (const auto& c : cases) {
        names.emplace_back(c.name);
        streams.insert_or_assign(c.name, c.record);
    }
    ExcelReportHandler report(path);
    HYSYSExcelFormatter::format_stream_report(report, names, streams);
    const auto dump = saved(report);
    EXPECT_EQ(dump.value(4 + kPressureRow, 1), "Давление, кПа");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Column 1 holds the labels, so case 0 is in column 2 and case 6 in column 8.
        const auto col = static_cast<std::int64_t>(2 + i);
        EXPECT_EQ(dump.value(3, col), cases[i].name);
        EXPECT_EQ(dump.value(4 + kPressureRow, col), cases[i].pressure);
    }
}

TEST_F(StreamReport, FailureOfTheBuilderLeavesTheRowsWritten) {
    ExcelReportHandler report(path);
    // Sheet rows count from 1, so the very first write at row 0 fails. The cursor must then stay
    // where it was and the sheet must have no rows.
    report.current_row = 0;
    EXPECT_THROW(HYSYSExcelFormatter::format_stream_report(report, {"Сырой газ"}, data), Error);
    EXPECT_EQ(report.current_row, 0);
    EXPECT_EQ(report.ws.max_row(), 0);
}

// End to end: the map the case importer reads from the bundled example case
// fills the pressure row when it is in kPa and leaves it empty in bar.
TEST_F(StreamReport, ReportsTheExampleCaseThroughTheImporter) {
    const std::string case_path = std::string(CASELIFT_SOURCE_DIR) + "/examples/cases/gas_plant.json";
    for (const char* unit : {"kPa", "bar"}) {
        SCOPED_TRACE(unit);
        Caselift importer(case_path, unit);
        const StreamData streams = importer.get_stream_data();
        importer.close();
        // The name list is read after close(), so closing must leave it filled. The check also
        // guards the front() and back() calls below.
        ASSERT_FALSE(importer.MatStreamList.empty());
        const std::string& first = importer.MatStreamList.front();
        // Points into `streams`, which must therefore outlive it. The assertion below stops the
        // test before a null pointer could be followed.
        const StreamRecord* record = streams.find(first);
        ASSERT_NE(record, nullptr);

        ExcelReportHandler report(path);
        HYSYSExcelFormatter::format_stream_report(report, importer.MatStreamList, streams);
        const auto dump = saved(report);
        const auto n = static_cast<std::int64_t>(importer.MatStreamList.size());
        EXPECT_EQ(dump.value(3, n + 1), importer.MatStreamList.back());
        // The first star reaches the stored optional and the second its number, so the example's
        // first stream must have a mass flow value.
        EXPECT_EQ(dump.value(4, 2), **record->find(labels::kMassFlow));
        const json pressure = dump.value(4 + kPressureRow, 2);
        // The string_view makes this a comparison of text; comparing the bare pointer with the
        // literal would compare addresses.
        if (std::string_view(unit) == "kPa") EXPECT_EQ(pressure, **record->find("Давление, kPa"));
        else
            EXPECT_TRUE(pressure.is_null());
        EXPECT_EQ(dump.sheet().at("freeze"), "B11");
    }
}

}  // namespace
}  // namespace caselift::reports_test
