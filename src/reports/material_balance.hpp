// The material balance: a case read once (a snapshot) and a template into
// the workbook that goes into a design package, laid out for print on A3
// pages with the main inscription (design_pages.hpp).
//
// Its sheets:
// - «Потоки»: one column per stream (its number above its name), one row
//   per property of the template, then the composition blocks (one row per
//   component); the units in a column of their own; the conditions of gas
//   volumes named in the header;
// - «Состав»: one row per component with its molar mass (the component's
//   own, or its mass flow over its molar flow summed over the streams where
//   the simulator gives none), and per stream a group кг/ч · % масс. ·
//   м³/ч at the template's conditions · % об.; a row «Итого»;
// - «Энергетические потоки»: each energy stream and its duty;
// - «Сведение баланса», when the template names inlets and outlets: each
//   inlet's and outlet's mass flow, the total mass in and out, per
//   component too, their difference and its share of what enters,
//   highlighted beyond the template's tolerance; a difference that cannot be
//   computed says why instead of a number.
// A value the simulator did not give (its empty value, a member it does
// not have, a failed read) shows «—», never 0; every number is a value with
// its style, no formula (the page layout moves cells). DOCUMENTATION.md has
// the layout.
#pragma once

#include <string>
#include <vector>

#include "base/export.h"
#include "reports/balance_template.hpp"
#include "simulation/case_snapshot.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports {

// What the balance of `tmpl` reads from a case: every row and composition
// block of the template, then what «Состав», the closure and «Энергетические
// потоки» need, each member and unit string once. A quantity the template
// spells its own way is read so for those needs too. The rows view the
// template's texts: valid while it lives.
CASELIFT_API std::vector<StreamQuantity> balance_quantities(const BalanceTemplate& tmpl);

// Where the values of `read` (a row of balance_quantities) appear in the
// balance of `tmpl`: «Потоки: Молярная энтальпия», «Состав: кг/ч», ...
CASELIFT_API std::vector<std::string> balance_rows_of(const BalanceTemplate& tmpl, const StreamQuantity& read);

// Names as the balance's texts list them: «A», «B».
CASELIFT_API std::string quoted_list(const std::vector<std::string>& names);

// The workbook of the balance, laid out for print and not saved. `snapshot`
// holds the rows of balance_quantities(tmpl), in their reference units.
// Fails with TemplateError when the template names a stream the case does
// not have (the name and the template's line), and with caselift::Error
// when a table does not fit on a page (design::lay_out_pages).
CASELIFT_API workbook::Workbook make_material_balance(const CaseSnapshot& snapshot, const BalanceTemplate& tmpl);

}  // namespace caselift::reports
