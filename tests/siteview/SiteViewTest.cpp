// The site view's window against scripted clocks on loopback addresses: how
// its table lays out what the refreshes found.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/windows/WidgetTestSupport.h"
#include "clocks/ClockNames.h"
#include "link/ClockLink.h"
#include "siteview/SiteTableModel.h"
#include "siteview/SiteView.h"

namespace marindo {
namespace {

using testing::FakeAdapters;
using testing::FakeNeighbours;
using testing::FakeProbe;
using testing::RecordingNotifier;
using testing::ScriptedClock;
using testing::TempSettings;

class QuietHost : public SiteHost {
 public:
  void SiteBusy(bool) override {}
  void ClocksReplaced() override {}
  bool SelectClock(std::uint32_t) override { return false; }
};

constexpr int kClocks = 6;

// A site's clocks: the stem of their serials, and of the names the operators
// gave them ("" for none).
struct LongTexts {
  const char* what;
  std::string serialStem;
  std::string nameStem;
};

void PrintTo(const LongTexts& texts, std::ostream* out) { *out << texts.what; }

class SiteViewTableTest : public ::testing::TestWithParam<LongTexts> {
 protected:
  void SetUp() override {
    const LongTexts& texts = GetParam();
    for (int i = 0; i < kClocks; ++i) {
      const std::uint32_t ip = 0x7F000A01 + static_cast<std::uint32_t>(i);  // 127.0.10.1 and on
      const std::uint16_t port = clocks_.empty() ? 0 : clocks_.front()->Port();
      const std::string serial = texts.serialStem + std::to_string(i);
      clocks_.push_back(std::make_unique<ScriptedClock>(ip, port, serial, 4));
      adapters_.AddLoopbackHost(ip);
      neighbours_.macs[ip] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<std::uint8_t>(i)};
      if (texts.nameStem.empty()) continue;
      ClockRecord record;
      std::memcpy(record.serial.data(), serial.data(), serial.size());
      record.mac = neighbours_.macs[ip];
      ASSERT_TRUE(names_.Store(record, texts.nameStem + std::to_string(i)));
    }
    link_ = std::make_unique<ClockLink>(LinkServices{adapters_, neighbours_, probe_, names_},
                                        testing::LoopbackTimings(clocks_.front()->Port()));
    view_ = std::make_unique<SiteView>(SiteViewServices{*link_, names_, notifier_, host_, settings_.Path()});
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  }

  void Refresh() {
    view_->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!view_->Busy(), 20000);
    QTest::qWait(50);  // the resizes the refresh's end queued
  }

  void SilenceClocks() {
    for (auto& clock : clocks_) {
      for (std::uint8_t code = 0; code < 32; ++code) clock->SetSilentOn(code);
    }
  }

  QString TextAt(int row, int column) const {
    const QAbstractItemModel& model = *view_->Table().model();
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
  }

  int Width(int column) const { return view_->Table().horizontalHeader()->sectionSize(column); }
  int TextWidth(const QString& text) const { return view_->Table().fontMetrics().horizontalAdvance(text); }

  // The Result column lies whole inside the viewport, wide enough for `text`.
  void ExpectResultInSight(const QString& text) const {
    const QTableView& table = view_->Table();
    const int left = table.horizontalHeader()->sectionViewportPosition(SiteTableModel::kResult);
    const int right = left + Width(SiteTableModel::kResult);
    EXPECT_GE(left, 0);
    EXPECT_LE(right, table.viewport()->width());
    EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0) << "nothing lies beyond the right edge";
    EXPECT_GE(right - left, TextWidth(text)) << "the result reads whole";
  }

  TempSettings settings_;
  ClockNames names_{settings_.Path(), CodePage::Cp1252};
  RecordingNotifier notifier_;
  FakeAdapters adapters_;
  FakeNeighbours neighbours_;
  FakeProbe probe_;
  QuietHost host_;
  std::vector<std::unique_ptr<ScriptedClock>> clocks_;
  std::unique_ptr<ClockLink> link_;
  std::unique_ptr<SiteView> view_;
};

// Clocks that fall silent widen the State column ("silent since …"), and
// long names the Name column; the Result column, where the operator reads
// what an action did at each clock, stays whole inside the window at its
// default size, with room for a result's text, and State still shows
// "answered" whole.
TEST_P(SiteViewTableTest, TheResultColumnStaysInSightWhateverTheOtherColumnsHold) {
  const QString result = QStringLiteral("no change; nothing sent");
  const QString answered = QStringLiteral("answered");
  Refresh();
  ASSERT_EQ(view_->Model().ClockCount(), static_cast<std::size_t>(kClocks));
  ASSERT_EQ(TextAt(0, SiteTableModel::kState), answered);
  ExpectResultInSight(result);
  EXPECT_GE(Width(SiteTableModel::kState), TextWidth(answered));
  for (std::size_t row = 0; row < static_cast<std::size_t>(kClocks); ++row) view_->Model().SetResult(row, result);

  SilenceClocks();
  Refresh();
  ASSERT_EQ(view_->Model().ClockCount(), static_cast<std::size_t>(kClocks));
  ASSERT_TRUE(TextAt(0, SiteTableModel::kState).startsWith(QStringLiteral("silent since ")));
  ExpectResultInSight(result);
  EXPECT_GE(Width(SiteTableModel::kState), TextWidth(answered));
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteViewTableTest,
                         ::testing::Values(LongTexts{"UnnamedClocks", "HALL000", ""},
                                           LongTexts{"LongNames", "HALL000",
                                                     "Building 3, main hall, north wall, clock "}),
                         [](const ::testing::TestParamInfo<LongTexts>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace marindo
