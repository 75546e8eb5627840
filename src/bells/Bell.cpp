/*
 * Builds the bell tab from three ten-row sub-pages and moves the 30 bells between them and a clock
 * record. Showing copies the decoded bells of a record snapshot out to the sub-pages, placed by
 * each page's first bell. A write reads all sub-pages back into one model, encodes it, stores the
 * accepted bells into the selected clock's record and returns the frame.
 */
#include "bells/Bell.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <variant>

#include "ui_Bell.h"

namespace marindo {
namespace {

struct SubPage {
  const char* objectName;
  const char* title;  // the titles begin with a blank
  int firstBell;
};

// Order matters: entry i becomes pages_[i] and tab i, so Page(1) is Bell2, holding bells 11 to 20.
constexpr std::array<SubPage, Bell::kPages> kSubPages{{
    {"Bell1", " Bells 1-10", 1},
    {"Bell2", " Bells 11-20", 11},
    {"Bell3", " Bells 21-30", 21},
}};

// Where a sub-page's rows sit among the 30.
std::size_t FirstPosition(const BellPage& page) { return static_cast<std::size_t>(page.FirstBell() - 1); }

// The first `count` bells into a clock's table, each under its position.
void StoreBells(const BellsModel& model, std::size_t count, BellTable& table) {
  for (std::size_t position = 0; position < count; ++position) {
    StoreBell(table, static_cast<int>(position), BellEntryOf(model.bells[position], position));
  }
}

}  // namespace

Bell::Bell(ClockRecords& records, ClockSelection& selection, Notifier& notifier, QWidget* parent)
    : SettingsPage(notifier, parent), ui_(std::make_unique<Ui::Bell>()), records_(records), selection_(selection) {
  // setupUi must run first, because it creates the bellTabs widget that the loop below adds pages
  // to.
  ui_->setupUi(this);
  for (std::size_t i = 0; i < kSubPages.size(); ++i) {
    pages_[i] = new BellPage(kSubPages[i].firstBell, ui_->bellTabs);
    pages_[i]->setObjectName(QString::fromLatin1(kSubPages[i].objectName));
    ui_->bellTabs->addTab(pages_[i], QString::fromLatin1(kSubPages[i].title));
  }
  ui_->bellTabs->setCurrentIndex(0);
}

Bell::~Bell() = default;

// at() throws std::out_of_range for an index outside 0 to 2.
BellPage& Bell::Page(int index) { return *pages_.at(static_cast<std::size_t>(index)); }

void Bell::ShowClockBells(std::uint32_t ip) {
  const std::optional<ClockRecord> record = records_.Snapshot(ip);
  if (!record) return;
  ShowModel(DecodeBells(*record));
}

void Bell::ShowModel(const BellsModel& model) {
  for (BellPage* page : pages_) {
    BellPage::Bells shown{};
    // The page starting at bell 21 begins at position 20, so bells 21 to 30 fill its ten rows.
    std::copy_n(model.bells.begin() + static_cast<std::ptrdiff_t>(FirstPosition(*page)), shown.size(), shown.begin());
    page->ShowModel(shown);
  }
}

void Bell::ReadModel(BellsModel& model) const {
  for (const BellPage* page : pages_) {
    BellPage::Bells read{};
    page->ReadModel(read);
    std::copy(read.begin(), read.end(), model.bells.begin() + static_cast<std::ptrdiff_t>(FirstPosition(*page)));
  }
}

// The clock is looked up through the records, so that a clock whose record
// a search removed counts as none selected.
std::optional<ClockFrame> Bell::BuildBellWrite() {
  const std::optional<std::uint32_t> ip = selection_.SelectedClockIp();
  if (!ip || !records_.Snapshot(*ip)) return std::nullopt;
  BellsModel model;
  ReadModel(model);
  Encoded encoded = EncodeBells(model);
  const auto* refused = std::get_if<Refused>(&encoded);
  // A refusal stores only the positions below its bell value; a value of 5 keeps positions 0 to 4.
  // Otherwise all 30 are stored.
  const std::size_t stored = refused != nullptr ? static_cast<std::size_t>(refused->bell) : kBells;
  records_.UpdateRecord(*ip, [&](ClockRecord& record) { StoreBells(model, stored, record.bells); });
  return FrameOrReport(std::move(encoded));
}

}  // namespace marindo
