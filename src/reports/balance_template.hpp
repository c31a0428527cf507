// The template of a material balance: what the design document's inscription
// carries, which streams are shown and in which order, the property rows and
// the composition blocks of «Потоки» with their units and decimals, the
// conditions gas volumes are given at, the unit of the energy streams' duty,
// and the closure's inlets, outlets and tolerance. A JSON file
// (examples/templates/balance.json is the shipped default); DOCUMENTATION.md
// describes it field by field.
//
// Everything in the template itself is checked when it is read, before any
// simulator is reached: a template that cannot be used fails with
// TemplateError, naming the file, the line and what is wrong. A stream the
// case does not have can only be found once the case is read: the balance
// (material_balance.hpp) fails with TemplateError then, naming the stream and
// its line, before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/export.h"
#include "base/error.hpp"
#include "reports/design_pages.hpp"
#include "simulation/stream_quantities.hpp"
#include "simulation/units.hpp"

namespace caselift::reports {

// A template that cannot be used, or that does not fit the case read: the
// message names the template, the line and what is wrong.
class CASELIFT_API TemplateError : public Error {
public:
    using Error::Error;
};

// A row of «Потоки» (a property) or a composition block (one row per
// component): a row of the table of quantities, its member and unit string
// replaced where the template names its own, shown in `unit` with
// `decimals`.
struct CASELIFT_API BalanceRow {
    const StreamQuantity* quantity = nullptr;  // the table's row
    std::string member;                        // the simulator's member: the table's, or the template's
    std::string member_unit;                   // the unit string GetValue is asked for, likewise
    const units::Unit* unit = nullptr;         // how it is shown: a unit of quantity->quantity
    int decimals = 2;
    std::string label;  // the row's caption: the template's own, or the quantity's name
    std::size_t line = 0;

    // What is read from the simulator: the table's row with this row's
    // member and unit string, which it views (valid while the row lives).
    StreamQuantity read() const {
        StreamQuantity q = *quantity;
        q.member = member;
        q.unit = member_unit;
        return q;
    }
};

// A stream named by the template: in the table, or as an inlet or outlet.
struct CASELIFT_API BalanceStream {
    std::string name;
    std::string number;  // shown above the name; empty: its position in the table
    std::size_t line = 0;
};

struct CASELIFT_API BalanceClosure {
    std::vector<BalanceStream> inlets;
    std::vector<BalanceStream> outlets;
    double tolerance_percent = 0.0;  // of the inlets' mass, beyond which a difference is highlighted
};

struct CASELIFT_API BalanceTemplate {
    std::string source;  // how messages name the template: its path, or that it is the default
    design::Document document;
    // Empty: every material stream of the case, in its order.
    std::vector<BalanceStream> streams;
    std::vector<BalanceRow> rows;
    std::vector<BalanceRow> composition;
    // The gas volumes of «Состав»: a unit of the molar flow at reference
    // conditions (its label names them).
    const units::Unit* volume_unit = nullptr;
    // The duty of «Энергетические потоки»: a unit of the heat flow, and its decimals.
    const units::Unit* energy_unit = nullptr;
    int energy_decimals = 1;
    std::optional<BalanceClosure> closure;

    // «Шаблон «…», строка N: what» (the line left out when 0): the text of
    // a TemplateError about this template.
    std::string message(std::size_t line, std::string_view what) const;
};

// Every line of a template file counts from 1; a template file larger than
// this is refused unread.
inline constexpr std::uintmax_t kMaxTemplateBytes = 1 << 20;

// Reads the template from `path` (UTF-8 JSON). Fails with TemplateError on a
// file that cannot be read, bad JSON, an unknown field, a field of the wrong
// kind or a missing one, an unknown quantity or unit, decimals out of range,
// a stream named twice.
CASELIFT_API BalanceTemplate read_balance_template(const std::filesystem::path& path);
// The same from the text of a template; `source` names it in messages.
CASELIFT_API BalanceTemplate parse_balance_template(std::string_view text, std::string source);
// The shipped default, examples/templates/balance.json, built into the program.
CASELIFT_API BalanceTemplate default_balance_template();
// Its text.
CASELIFT_API std::string_view default_balance_template_text() noexcept;

}  // namespace caselift::reports
