/*
 * Keeps the site view's rows as a copy of the roster's clocks, with a parallel vector of per-row
 * action results of the same length. It turns them into cell texts, sort keys, colours and
 * tooltips for Qt views. SetRoster, SetNow and SetThresholdHours compare each row before and after
 * the change and announce only the rows that look different, in runs, through EmitChanged. Rows
 * that leave or join are bracketed by begin/endRemoveRows and begin/endInsertRows. SiteFilterProxy
 * sorts by kSortRole, and CsvOfView writes any model's display texts as CSV.
 */
#include "siteview/SiteTableModel.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "platform/Ipv4.h"

namespace marindo {

// Light enough that the black text on them reads well, in a light theme and a
// dark one alike.
const QColor SiteTableModel::kSilentColour{0xF4, 0xC2, 0xC2};
const QColor SiteTableModel::kStaleColour{0xFF, 0xE2, 0xA0};
// These two colour the Result text by its ResultTone, in data's ForegroundRole.
const QColor SiteTableModel::kDoneColour{0x1B, 0x5E, 0x20};
const QColor SiteTableModel::kFailedColour{0xB0, 0x00, 0x20};

namespace {

// Shows seconds since 1970 in the machine's local time, in a QDateTime format such as "yyyy-MM-dd
// HH:mm".
QString LocalTime(std::int64_t secondsSince1970, const QString& format) {
  return QDateTime::fromSecsSinceEpoch(secondsSince1970).toString(format);
}

// Used by both the State cell and the tooltip, so both give the same time, to the minute, at which
// the clock was last heard.
QString SilentSince(const SiteClock& clock) {
  return QStringLiteral("silent since ") + LocalTime(clock.lastHeard, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The hours become seconds in 64 bits before the multiplication, so a large threshold cannot
// overflow int; 24 h gives 86400 s.
bool TooOld(const SiteClock& clock, int thresholdHours, std::int64_t now) {
  return SyncTooOld(clock.last.lastSync, std::int64_t{thresholdHours} * 3600, now);
}

// What a roster column shows of a clock (the result column is the model's own).
QString CellText(const SiteClock& clock, int column, std::int64_t now) {
  // Result and any column past it fall to default and show empty; SiteTableModel::data supplies
  // Result's text from results_.
  const ClockReading& r = clock.last;
  switch (column) {
    case SiteTableModel::kName:
      return QString::fromStdString(r.name);
    case SiteTableModel::kAddress:
      return QString::fromStdString(FormatIpv4(r.ip));
    case SiteTableModel::kSerial:
      return QString::fromStdString(r.serial);
    case SiteTableModel::kMac:
      return QString::fromStdString(r.mac);
    case SiteTableModel::kModel:
      return r.newPlatform ? QStringLiteral("new platform") : QStringLiteral("old platform");
    case SiteTableModel::kFirmware:
      return QString::fromStdString(r.firmware);
    case SiteTableModel::kLastSync:
      return r.lastSync == 0 ? QStringLiteral("never") : LocalTime(r.lastSync, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // This is the only cell text that depends on `now`, which is why SetNow has rows to repaint as
    // time passes.
    case SiteTableModel::kSyncAge:
      return QString::fromStdString(AgeText(now, r.lastSync));
    case SiteTableModel::kSyncServer:
      // An unknown sync server (0) shows as empty rather than as 0.0.0.0.
      return r.syncServer == 0 ? QString() : QString::fromStdString(FormatIpv4(r.syncServer));
    case SiteTableModel::kState:
      return clock.silent ? SilentSince(clock) : QStringLiteral("answered");
    default:
      return {};
  }
}

// Whether a row shows the same before and after: a refresh that changed
// nothing visible (the time it was heard, a sensor reading) repaints nothing
// and leaves a sorted view alone.
bool LooksTheSame(const SiteClock& before, std::int64_t nowBefore, const SiteClock& after, std::int64_t nowAfter,
                  int thresholdHours) {
  // Silence and staleness decide colours and tooltips, which no cell text captures, so they are
  // compared on their own.
  if (before.silent != after.silent) return false;
  if (TooOld(before, thresholdHours, nowBefore) != TooOld(after, thresholdHours, nowAfter)) return false;
  // The comparison covers every column before kResult; results change only through SetResult and
  // ClearResults.
  for (int column = 0; column < SiteTableModel::kResult; ++column) {
    if (CellText(before, column, nowBefore) != CellText(after, column, nowAfter)) return false;
  }
  return true;
}

}  // namespace

SiteTableModel::SiteTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// After RemoveRowsNotIn, row i and incoming[i] are the same clock, so the kept rows are compared
// and overwritten in place, and the roster's remaining clocks are then appended as one inserted
// run.
void SiteTableModel::SetRoster(const SiteRoster& roster, std::int64_t now) {
  const std::vector<SiteClock>& incoming = roster.Clocks();
  RemoveRowsNotIn(incoming);
  const std::size_t kept = clocks_.size();
  std::vector<bool> changed(kept);
  for (std::size_t row = 0; row < kept; ++row) {
    // The old row is measured at the old now_ and the incoming one at the new `now`, so an age
    // that moved on by itself also counts as a change.
    changed[row] = !LooksTheSame(clocks_[row], now_, incoming[row], now, thresholdHours_);
  }
  // The rows kept change first; the new ones are announced after.
  std::copy_n(incoming.begin(), kept, clocks_.begin());
  // now_ is updated only after the comparison, which needed its old value.
  now_ = now;
  leftOut_ = roster.LeftOut();
  maxClocks_ = roster.MaxClocks();
  // No roles are named, so views refresh every role of the changed rows.
  EmitChanged(changed, {});

  if (incoming.size() > kept) {
    beginInsertRows({}, static_cast<int>(kept), static_cast<int>(incoming.size() - 1));
    clocks_.insert(clocks_.end(), incoming.begin() + static_cast<std::ptrdiff_t>(kept), incoming.end());
    // results_ grows inside the insert bracket, and the new rows start with no result.
    results_.resize(clocks_.size());
    endInsertRows();
  }
}

// Example: rows A,B,C,D against incoming A,C,D,E. A matches incoming[0]; B is not incoming[1],
// which is C, so B is gone; C and D match; E is left for SetRoster to append.
void SiteTableModel::RemoveRowsNotIn(const std::vector<SiteClock>& incoming) {
  // The roster keeps its clocks in order and appends new ones, so the clocks
  // it still holds are found in one pass over both.
  std::vector<bool> gone(clocks_.size());
  std::size_t next = 0;
  for (std::size_t row = 0; row < clocks_.size(); ++row) {
    if (next < incoming.size() && incoming[next].id == clocks_[row].id) {
      ++next;
    } else {
      gone[row] = true;
    }
  }
  // The last run first: the rows before a run keep their numbers.
  for (std::size_t end = gone.size(); end > 0;) {
    if (!gone[end - 1]) {
      --end;
      continue;
    }
    std::size_t first = end - 1;
    while (first > 0 && gone[first - 1]) --first;
    beginRemoveRows({}, static_cast<int>(first), static_cast<int>(end - 1));
    const auto from = static_cast<std::ptrdiff_t>(first);
    const auto to = static_cast<std::ptrdiff_t>(end);
    clocks_.erase(clocks_.begin() + from, clocks_.begin() + to);
    results_.erase(results_.begin() + from, results_.begin() + to);
    endRemoveRows();
    // The search carries on before the run just removed; the rows there kept their numbers.
    end = first;
  }
}

// Cell texts do not use the threshold, so only rows whose staleness flips are announced, and only
// for their colour and tooltip roles.
void SiteTableModel::SetThresholdHours(int hours) {
  if (hours == thresholdHours_) return;
  std::vector<bool> changed(clocks_.size());
  for (std::size_t row = 0; row < clocks_.size(); ++row) {
    // Both checks use the current now_, so only the threshold differs between them.
    changed[row] = TooOld(ClockAt(row), thresholdHours_, now_) != TooOld(ClockAt(row), hours, now_);
  }
  thresholdHours_ = hours;
  EmitChanged(changed, {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

void SiteTableModel::SetNow(std::int64_t now) {
  if (now == now_) return;
  std::vector<bool> changed(clocks_.size());
  for (std::size_t row = 0; row < clocks_.size(); ++row) {
    // Each row is compared with itself at the old and new time, which catches a changed sync age
    // or a row crossing the threshold.
    changed[row] = !LooksTheSame(ClockAt(row), now_, ClockAt(row), now, thresholdHours_);
  }
  now_ = now;
  EmitChanged(changed, {});
}

void SiteTableModel::SetResult(std::size_t row, const QString& text, ResultTone tone) {
  // A row past the end is ignored, and an unchanged text and tone emit nothing.
  if (row >= results_.size() || (results_[row].text == text && results_[row].tone == tone)) return;
  results_[row] = {text, tone};
  const QModelIndex cell = index(static_cast<int>(row), kResult);
  // Only the Result cell changes: its text, the key it sorts by and its tone colour.
  emit dataChanged(cell, cell, {Qt::DisplayRole, kSortRole, Qt::ForegroundRole});
}

void SiteTableModel::ClearResults() {
  std::vector<bool> changed(results_.size());
  for (std::size_t row = 0; row < results_.size(); ++row) {
    // Only rows that had a text are announced; every row's tone is reset as well.
    changed[row] = !results_[row].text.isEmpty();
    results_[row] = {};
  }
  EmitChanged(changed, {Qt::DisplayRole, kSortRole, Qt::ForegroundRole}, kResult);
}

QString SiteTableModel::Summary() const {
  std::string text =
      SummaryText(clocks_.size(), SilentCount(clocks_),
                  NotSynchronisedCount(clocks_, std::int64_t{thresholdHours_} * 3600, now_), thresholdHours_);
  // The left-out note is added, after a middle dot, only when the roster left clocks out.
  if (leftOut_ > 0) text += " \u00B7 " + LeftOutText(leftOut_, maxClocks_);
  return QString::fromStdString(text);
}

int SiteTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(clocks_.size());
}

int SiteTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant SiteTableModel::data(const QModelIndex& index, int role) const {
  // An invalid or out-of-range index gives an empty QVariant for every role.
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= clocks_.size()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const SiteClock& clock = ClockAt(row);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return column == kResult ? results_[row].text : CellText(clock, column, now_);
    case kSortRole:
      switch (column) {
        case kAddress:
          return QVariant::fromValue(qint64{clock.last.ip});
        case kLastSync:
          return QVariant::fromValue(qint64{clock.last.lastSync});
        // The age is now_ minus lastSync, e.g. 3600 for a sync an hour ago; the qint64 maximum
        // puts never-synchronised rows after every real age.
        case kSyncAge:
          // Never synchronised is the oldest of all.
          return QVariant::fromValue(clock.last.lastSync == 0 ? std::numeric_limits<qint64>::max()
                                                              : now_ - qint64{clock.last.lastSync});
        case kSyncServer:
          return QVariant::fromValue(qint64{clock.last.syncServer});
        case kResult:
          return results_[row].text.toLower();
        default:
          // Other columns sort by their lower-cased display text, so case does not split equal
          // names.
          return CellText(clock, column, now_).toLower();
      }
    case Qt::BackgroundRole:
      // Silence wins over staleness for the background, while the tooltip lists both reasons.
      if (clock.silent) return kSilentColour;
      if (Stale(clock)) return kStaleColour;
      return {};
    case Qt::ForegroundRole:
      // In the Result column, a tone colour overrides the black used for coloured rows.
      if (column == kResult && results_[row].tone != ResultTone::None) {
        return results_[row].tone == ResultTone::Done ? kDoneColour : kFailedColour;
      }
      // The theme's text colour may be light; on these backgrounds it must not.
      if (clock.silent || Stale(clock)) return QColor(Qt::black);
      return {};
    case Qt::ToolTipRole: {
      QStringList why;
      if (clock.silent) why << SilentSince(clock);
      if (Stale(clock)) {
        // The reasons are joined with "; ", e.g. "silent since …; never synchronised".
        why << (clock.last.lastSync == 0 ? QStringLiteral("never synchronised")
                                         : QStringLiteral("not synchronised for %1 h").arg(thresholdHours_));
      }
      if (why.isEmpty()) return {};
      return why.join(QStringLiteral("; "));
    }
    default:
      return {};
  }
}

QVariant SiteTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    // Vertical headers and other roles fall back to the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (section) {
    case kName:
      return QStringLiteral("Name");
    case kAddress:
      return QStringLiteral("Address");
    case kSerial:
      return QStringLiteral("Serial");
    case kMac:
      return QStringLiteral("MAC");
    case kModel:
      return QStringLiteral("Model");
    case kFirmware:
      return QStringLiteral("Firmware");
    case kLastSync:
      return QStringLiteral("Last sync");
    case kSyncAge:
      return QStringLiteral("Sync age");
    case kSyncServer:
      return QStringLiteral("Sync server");
    case kState:
      return QStringLiteral("State");
    case kResult:
      return QStringLiteral("Result");
    default:
      return {};
  }
}

bool SiteTableModel::Stale(const SiteClock& clock) const { return TooOld(clock, thresholdHours_, now_); }

void SiteTableModel::EmitChanged(const std::vector<bool>& changed, const QList<int>& roles, int column) {
  // A negative column means every column, from 0 to kColumnCount - 1. Example: changed = T,T,F,T
  // sends two signals, one for rows 0–1 and one for row 3.
  const int first = column < 0 ? 0 : column;
  const int last = column < 0 ? kColumnCount - 1 : column;
  // One signal for each run of changed rows: a refresh of hundreds of clocks
  // that changes them all sends one.
  for (std::size_t row = 0; row < changed.size();) {
    if (!changed[row]) {
      ++row;
      continue;
    }
    std::size_t end = row;
    while (end < changed.size() && changed[end]) ++end;
    emit dataChanged(index(static_cast<int>(row), first), index(static_cast<int>(end - 1), last), roles);
    row = end;
  }
}

SiteFilterProxy::SiteFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(SiteTableModel::kSortRole);
  setFilterCaseSensitivity(Qt::CaseInsensitive);
  // A key column of -1 makes the filter match against every column.
  setFilterKeyColumn(-1);
}

// Reads through the model it is given, so a proxy yields its sorted and filtered rows. Each cell
// is its display text, and CsvText turns the header and the rows into the file's text.
QString CsvOfView(const QAbstractItemModel& model) {
  const int columns = model.columnCount();
  std::vector<std::string> header;
  header.reserve(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) {
    header.push_back(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<std::size_t>(model.rowCount()));
  for (int row = 0; row < model.rowCount(); ++row) {
    std::vector<std::string>& cells = rows.emplace_back();
    cells.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      cells.push_back(model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString());
    }
  }
  return QString::fromStdString(CsvText(header, rows));
}

}  // namespace marindo
