// The floor for the export benchmark: the same sheet as the stream data
// workbook (values, formats, widths, row height), written straight through
// libxlsxwriter in its default mode by a program that does nothing else. It
// reads the same case description, so both sides go from a case file to a
// saved workbook.
//
//     bench_export_floor CASE.json OUT.xlsx
//
// Prints "parse_ms write_ms" on standard output. It deliberately does not
// link the Caselift library, so its peak memory is that of the minimal job.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <xlsxwriter.h>

namespace {

// One material stream as the sheet needs it: props runs parallel to kKeys and kLabels and holds
// values already rounded to 2 decimals, while fractions keeps the file's full precision and is
// matched to components by position. An empty optional, or a fractions list shorter than the
// component list, ends up as a blank formatted cell.
struct Stream {
    std::string name;
    std::optional<double> props[6];
    std::vector<double> fractions;
};

const char* const kLabels[6] = {
    "Массовый расход, кг/ч", "Молярный расход, кгмоль/ч", "Фактический объемный расход, м3/ч", "Температура, °C",
    "Давление, kPa",         "Плотность массы, кг/м3"};
// Index p ties a JSON key here to the label at the same place in kLabels and to Stream::props[p],
// so the two arrays must be reordered together.
const char* const kKeys[6] = {"mass_flow",   "molar_flow", "actual_volume_flow",
                              "temperature", "pressure",   "mass_density"};

// n decimals, nearest to the exact binary value, ties to even (to_chars rounds so).
double round_decimals(double v, int n) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, n);
    double out = 0;
    std::from_chars(buf, r.ptr, out);
    return out;
}

std::size_t utf8_length(const std::string& s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points:
    // "°C" is 3 bytes but counts as 2.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Characters of the shortest round-trip form: 25.0, 0.1234, 1e-05, 1.5e+16.
std::size_t number_length(double v) {
    // Zero has no useful exponent to work from, so its forms "0.0" and "-0.0" are counted
    // directly.
    if (v == 0) return std::signbit(v) ? 4 : 3;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string s(buf, r.ptr);
    const auto e = s.find('e');
    const bool negative = s[0] == '-';
    // Significant digits are what stands before the 'e' less sign and point: 25 prints as
    // "2.5e+01", so 3 - 0 - 1 = 2.
    const std::size_t digits = e - (negative ? 1 : 0) - (s.find('.') == std::string::npos ? 0 : 1);
    const int exponent = std::stoi(s.substr(e + 1));
    const double a = std::fabs(v);
    std::size_t len = negative ? 1 : 0;
    if (a >= 1e-4 && a < 1e16) {
        if (exponent >= 0) {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            // Whole digits, the point, then at least one decimal: 25.0 has whole = 2 and digits =
            // 2, so 2 + 1 + 1 = 4.
            len += whole + 1 + std::max<std::size_t>(1, digits > whole ? digits - whole : 0);
        } else {
            // "0." plus the zeros after the point plus the digits: 0.00012 has exponent -4, so 2 +
            // 3 + 2 = 7.
            len += 2 + static_cast<std::size_t>(-exponent - 1) + digits;
        }
    } else {
        // The exponent is padded to two digits, and the 2 added below stands for 'e' and its sign:
        // 1e-05 gives 1 + 0 + 2 + 2 = 5.
        const std::size_t exp_digits = std::max<std::size_t>(2, std::to_string(std::abs(exponent)).size());
        len += digits + (digits > 1 ? 1 : 0) + 2 + exp_digits;
    }
    return len;
}

// The returned format belongs to the workbook, which frees it in workbook_close.
lxw_format* make_format(lxw_workbook* wb, bool header, lxw_color_t fill, bool wrap) {
    lxw_format* f = workbook_add_format(wb);
    if (header) {
        format_set_bold(f);
        format_set_font_size(f, 11);
        format_set_font_color(f, 0xFFFFFF);
    }
    if (fill != LXW_COLOR_UNSET) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, fill);
        format_set_fg_color(f, fill);
    }
    // Horizontal and vertical alignment are kept separately, so the second call adds to the first
    // instead of replacing it.
    format_set_align(f, LXW_ALIGN_CENTER);
    format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    if (wrap) format_set_text_wrap(f);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_export_floor CASE.json OUT.xlsx\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> components;
    std::vector<Stream> streams;
    {
        // The inner scope destroys the JSON tree before t1, so its release counts as parsing and
        // its memory is not held while the sheet is built.
        std::ifstream in(argv[1]);
        const nlohmann::json doc = nlohmann::json::parse(in);
        components = doc.at("components").get<std::vector<std::string>>();
        for (const auto& s : doc.at("material_streams")) {
            Stream st;
            st.name = s.at("name").get<std::string>();
            // A property that is missing or not a number stays empty, whereas at() throws if the
            // name or the fractions are absent.
            for (int p = 0; p < 6; ++p)
                if (s.contains(kKeys[p]) && s[kKeys[p]].is_number())
                    st.props[p] = round_decimals(s[kKeys[p]].get<double>(), 2);
            st.fractions = s.at("mass_fractions").get<std::vector<double>>();
            streams.push_back(std::move(st));
        }
    }
    const auto t1 = std::chrono::steady_clock::now();

    lxw_workbook* wb = workbook_new(argv[2]);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Данные потоков");
    lxw_format* header = make_format(wb, true, 0x4472C4, true);
    lxw_format* label = make_format(wb, false, LXW_COLOR_UNSET, false);
    lxw_format* data = make_format(wb, false, 0xD9E1F2, false);
    lxw_format* comp_header = make_format(wb, true, 0x70AD47, false);
    lxw_format* stripe[2] = {make_format(wb, false, 0xE2EFDA, false), make_format(wb, false, 0xF2F2F2, false)};

    const std::size_t cols = streams.size() + 1;
    // Longest text per column, updated by text() and number(). Starting at 4 makes the narrowest
    // column 4 + 2 = 6 wide.
    std::vector<std::size_t> longest(cols, 4);
    auto text = [&](lxw_row_t r, lxw_col_t c, const std::string& s, lxw_format* f) {
        longest[c] = std::max(longest[c], utf8_length(s));
        worksheet_write_string(ws, r, c, s.c_str(), f);
    };
    auto number = [&](lxw_row_t r, lxw_col_t c, double v, lxw_format* f) {
        longest[c] = std::max(longest[c], number_length(v));
        worksheet_write_number(ws, r, c, v, f);
    };

    text(0, 0, "Параметр", header);
    for (std::size_t j = 0; j < streams.size(); ++j) text(0, static_cast<lxw_col_t>(j + 1), streams[j].name, header);
    for (lxw_row_t p = 0; p < 6; ++p) {
        text(p + 1, 0, kLabels[p], label);
        for (std::size_t j = 0; j < streams.size(); ++j) {
            const auto c = static_cast<lxw_col_t>(j + 1);
            // The empty string still passes a format, so the cell is written as a blank that keeps
            // its fill.
            if (streams[j].props[p]) number(p + 1, c, *streams[j].props[p], data);
            else
                text(p + 1, c, "", data);
        }
    }
    // Properties fill rows 1 to 6 and row 7 stays empty, so the composition header is row 8 and
    // component i lands in row 9 + i (rows count from 0).
    text(8, 0, "Состав, массовые доли", comp_header);
    for (std::size_t j = 0; j < streams.size(); ++j)
        text(8, static_cast<lxw_col_t>(j + 1), streams[j].name, comp_header);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const auto r = static_cast<lxw_row_t>(9 + i);
        text(r, 0, components[i], label);
        for (std::size_t j = 0; j < streams.size(); ++j) {
            const auto c = static_cast<lxw_col_t>(j + 1);
            if (i < streams[j].fractions.size())
                number(r, c, round_decimals(streams[j].fractions[i], 4), stripe[i % 2]);
            else
                text(r, c, "", stripe[i % 2]);
        }
    }
    // Widths can only be set once every cell has been measured: a longest text of 21 gives 23, and
    // anything above 48 is held at 50.
    for (std::size_t c = 0; c < cols; ++c)
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             static_cast<double>(std::min<std::size_t>(longest[c] + 2, 50)), nullptr);
    worksheet_set_row(ws, 0, 25, nullptr);
    // In default mode the file is assembled and written here, so t2 must follow it. The call also
    // frees the workbook, leaving wb, ws and the formats unusable.
    const lxw_error status = workbook_close(wb);
    const auto t2 = std::chrono::steady_clock::now();
    if (status != LXW_NO_ERROR) {
        std::fprintf(stderr, "bench_export_floor: %s\n", lxw_strerror(status));
        return 1;
    }
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // bench_export reads these two numbers from the captured output as part1 and part2 and adds
    // them up as wall time, so standard output must begin with them.
    std::printf("%.3f %.3f\n", ms(t1 - t0), ms(t2 - t1));
    return 0;
}
