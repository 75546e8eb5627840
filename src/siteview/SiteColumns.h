#pragma once

// How wide the site view's columns are: what their texts need, as far as the
// Result column, where the operator reads what an action did at each clock,
// keeps its room inside the table's viewport.

class QTableView;

namespace marindo {

// Sizes the columns of `table`, a view of a SiteTableModel, to what they
// show: every column, or only State, whose texts a refresh changes ("silent
// since …" is much wider than "answered"). Then, while Result would not get
// its room inside the viewport, State and, on a sizing of every column, Name
// give up width down to a floor; their texts are then elided, a silent row's
// tooltip still saying since when.
void FitSiteColumns(QTableView& table, bool everyColumn);

}  // namespace marindo
