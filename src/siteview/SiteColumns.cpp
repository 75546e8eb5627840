#include "siteview/SiteColumns.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <utility>
#include <vector>

#include "siteview/SiteTableModel.h"

namespace marindo {
namespace {

// In average characters of the table's font: the room Result keeps, enough
// for the usual results ("cancelled; nothing was sent"); and how narrow State
// ("answered", "silent si…") and Name may become to give it that room.
constexpr int kResultRoom = 28;
constexpr int kStateFloor = 10;
constexpr int kNameFloor = 16;

}  // namespace

void FitSiteColumns(QTableView& table, bool everyColumn) {
  if (everyColumn) {
    table.resizeColumnsToContents();
  } else {
    table.resizeColumnToContents(SiteTableModel::kState);
  }
  QHeaderView& header = *table.horizontalHeader();
  const int character = table.fontMetrics().averageCharWidth();
  // Result is the last column and takes whatever is left: what the others
  // need beyond the viewport less its room is what they must give up.
  int excess = header.length() - header.sectionSize(SiteTableModel::kResult) + kResultRoom * character -
               table.viewport()->width();
  std::vector<std::pair<int, int>> givers{{SiteTableModel::kState, kStateFloor}};
  if (everyColumn) givers.emplace_back(SiteTableModel::kName, kNameFloor);
  for (const auto& [column, floor] : givers) {
    if (excess <= 0) return;
    const int size = header.sectionSize(column);
    const int given = std::clamp(size - floor * character, 0, excess);
    header.resizeSection(column, size - given);
    excess -= given;
  }
}

}  // namespace marindo
