// How other code builds a report: read the streams of a case through the case
// importer, lay out the standard stream report on a report builder, add rows
// of one's own below it and save.
//
//     examples_usage [report.xlsx [case]]
//
// Without arguments it reads the bundled example case and writes
// gas_plant_report.xlsx into the current directory.
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "reports/excel_handler.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"

#ifndef CASELIFT_EXAMPLE_CASE
#define CASELIFT_EXAMPLE_CASE "gas_plant.json"
#endif

int main(int argc, char** argv) {
    caselift::use_utf8_console();         // the messages below are UTF-8
    caselift::ignore_file_size_signal();  // a file size limit then ends in a message
    const std::vector<std::string> args = caselift::utf8_arguments(argc, argv);
    const std::string output = args.size() > 1 ? args[1] : "gas_plant_report.xlsx";
    const std::string case_path = args.size() > 2 ? args[2] : CASELIFT_EXAMPLE_CASE;

    try {
        // The importer opens the case in the simulator and snapshots its
        // lists; get_stream_data reads every material stream.
        caselift::Caselift importer(case_path, "kPa");
        const caselift::StreamData streams = importer.get_stream_data();
        importer.close();

        // One call lays out the standard report from the builder's cursor:
        // title, header row, six property rows, widths, borders, frozen panes.
        caselift::ExcelReportHandler report(output);
        caselift::HYSYSExcelFormatter::format_stream_report(report, importer.MatStreamList, streams,
                                                            "Отчет по потокам: " + importer.file_name);

        // The builder's row operations continue where the report ended.
        // A value may be absent: a ReportValue takes std::optional<double> as
        // it is and leaves such a cell empty.
        std::optional<double> hottest;
        for (const auto& [name, record] : streams)
            if (const auto* t = record.find(caselift::labels::kTemperature); t != nullptr && *t)
                if (!hottest || **t > *hottest) hottest = **t;
        report.add_empty_row();
        report.add_total_row("Потоков в отчете", {static_cast<std::int64_t>(importer.MatStreamList.size())}, "success");
        report.add_total_row("Наибольшая температура, °C", {hottest});
        report.add_data_row({"Пакет свойств", importer.thermo_package}, false);

        report.save();  // creates missing folders of `output`
        report.close();
        std::cout << "Отчет сохранен: " << output << '\n';
        return 0;
    } catch (const caselift::Error& e) {
        std::cerr << e.message() << '\n' << e.trace() << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    }
    return 1;
}
