#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "settings/BellEntry.h"
#include "settings/SectionModels.h"
#include "widgets/SettingsPage.h"

class QCheckBox;
class QComboBox;

namespace Ui {
class BellPage;
}

namespace marindo {

// The bells of one sub-page.
inline constexpr int kBellRowsPerPage = 10;
using BellPageBells = std::array<BellSetting, kBellRowsPerPage>;

// One sub-page of ten bells, a view over their part of the bell section. The
// bell tab holds three of them, Bell1, Bell2 and Bell3, which differ only in
// their bell numbers. A row is emptied (only its enable box usable), filled
// from a clock's bells, or edited from either.
class BellPage : public QWidget, public ModelView<BellPageBells> {
  Q_OBJECT

 public:
  static constexpr int kRows = kBellRowsPerPage;
  using Bells = BellPageBells;
  using Entries = std::array<BellEntry, kRows>;

  // `firstBell` is 1, 11 or 21.
  explicit BellPage(int firstBell, QWidget* parent = nullptr);
  ~BellPage() override;

  int FirstBell() const { return firstBell_; }
  // Empties the ten rows and disables their controls but the enable boxes.
  void ClearBellRows();
  // Shows ten bells of a clock's table, by position, as ShowModel does.
  void FillBellRows(const Entries& entries);
  // The "Clean" button: empties the ten rows and leaves every control as
  // usable as it was. The clock learns of it only with the next write.
  void CleanBellRows();
  // The bell row `row` (0 to 9) shows now.
  BellSetting Row(int row) const;

  // Shows the ten bells and makes every control usable. A value a list does
  // not offer shows as no selection; a list without one reads as 0.
  void ShowModel(const Bells& bells) override;
  void ReadModel(Bells& bells) const override;

 private:
  struct RowControls {
    QCheckBox* enable = nullptr;
    QComboBox* hour = nullptr;
    QComboBox* minute = nullptr;
    QComboBox* second = nullptr;
    std::array<QCheckBox*, kDaysPerWeek> days{};
    QComboBox* duration = nullptr;
  };

  RowControls FindRow(int row);
  static void EmptyRow(const RowControls& row);
  static void ShowRow(const RowControls& row, const BellSetting& bell);
  // Everything of the row but its enable box, which stays usable.
  static void SetRowUsable(const RowControls& row, bool usable);

  std::unique_ptr<Ui::BellPage> ui_;
  int firstBell_;
  std::array<RowControls, kRows> rows_{};
};

}  // namespace marindo
