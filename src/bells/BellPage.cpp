/*
 * Builds one ten-row bell sub-page by finding its controls by name, and converts between those
 * controls and bell settings. The constructor looks up every row's controls once, fills their
 * lists and gives the check boxes a tighter label gap. The row table then serves showing, reading,
 * emptying and enabling rows. Days map to bits, with Sunday as bit 0 through Saturday as bit 6.
 */
#include "bells/BellPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProxyStyle>
#include <stdexcept>

#include "ui_BellPage.h"
#include "widgets/PageControls.h"

namespace marindo {
namespace {

// The order fixes each day's bit, sun as bit 0 and sat as bit 6. The names also form control names
// such as mon_3.
constexpr std::array<const char*, kDaysPerWeek> kDayNames{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Ten rows of seven labelled day boxes and four lists stay narrow enough for
// the main window when each box sits close to its own label; the wider gap
// between the columns then keeps every label with its box.
class CompactCheckBoxStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // Only the gap between box and label shrinks, to 2 pixels; every other metric comes from the
    // base style.
    if (metric == PM_CheckBoxLabelSpacing) return kLabelSpacing;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  static constexpr int kLabelSpacing = 2;
};

template <typename Control>
Control* FindControl(QWidget& page, const char* role, int row) {
  // Controls are named role_number, with the row counted from 1, so row 0's hour list is hour_1.
  const QString name = QStringLiteral("%1_%2").arg(QLatin1String(role)).arg(row + 1);
  auto* control = page.findChild<Control*>(name);
  // A form lacking any expected control stops construction with std::logic_error instead of
  // leaving a null pointer in the row table.
  if (control == nullptr) throw std::logic_error("bell page control missing: " + name.toStdString());
  return control;
}

std::uint8_t DayBits(const std::array<QCheckBox*, kDaysPerWeek>& days) {
  std::uint8_t bits = 0;
  for (std::size_t day = 0; day < days.size(); ++day) {
    // Day index d sets bit d, so Monday and Friday checked give 2 + 32 = 34.
    if (days[day]->isChecked()) bits = static_cast<std::uint8_t>(bits | (1U << day));
  }
  return bits;
}

void CheckDays(const std::array<QCheckBox*, kDaysPerWeek>& days, std::uint8_t bits) {
  // Bit 7 is never read, and bits of 0 uncheck all seven boxes.
  for (std::size_t day = 0; day < days.size(); ++day) days[day]->setChecked(((unsigned{bits} >> day) & 1U) != 0);
}

}  // namespace

BellPage::BellPage(int firstBell, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::BellPage>()), firstBell_(firstBell) {
  ui_->setupUi(this);
  // A child made after the controls goes after them when the page is deleted.
  auto* checkBoxStyle = new CompactCheckBoxStyle;
  checkBoxStyle->setParent(this);
  for (int row = 0; row < kRows; ++row) {
    RowControls& controls = rows_[static_cast<std::size_t>(row)];
    controls = FindRow(row);
    // Every enable box and day box on the page shares this one style object.
    controls.enable->setStyle(checkBoxStyle);
    for (QCheckBox* day : controls.days) day->setStyle(checkBoxStyle);
    // The enable box's label is the bell number, so row 3 on the page starting at 11 reads 14.
    controls.enable->setText(QString::number(firstBell_ + row));
    FillNumbers(controls.hour, kHourList);
    FillNumbers(controls.minute, kMinuteList);
    FillNumbers(controls.second, kSecondList);
    FillNumbers(controls.duration, kDurationList);
  }
  connect(ui_->clean, &QPushButton::clicked, this, &BellPage::CleanBellRows);
}

BellPage::~BellPage() = default;

BellPage::RowControls BellPage::FindRow(int row) {
  RowControls controls;
  controls.enable = FindControl<QCheckBox>(*this, "enable", row);
  controls.hour = FindControl<QComboBox>(*this, "hour", row);
  controls.minute = FindControl<QComboBox>(*this, "minute", row);
  controls.second = FindControl<QComboBox>(*this, "second", row);
  for (std::size_t day = 0; day < kDayNames.size(); ++day) {
    controls.days[day] = FindControl<QCheckBox>(*this, kDayNames[day], row);
  }
  controls.duration = FindControl<QComboBox>(*this, "duration", row);
  return controls;
}

void BellPage::ClearBellRows() {
  for (const RowControls& row : rows_) {
    EmptyRow(row);
    // Emptied rows keep their enable box usable, while their lists and day boxes are disabled
    // below.
    row.enable->setEnabled(true);
    SetRowUsable(row, false);
  }
}

void BellPage::FillBellRows(const Entries& entries) {
  Bells bells{};
  for (std::size_t row = 0; row < bells.size(); ++row) bells[row] = BellSettingOf(entries[row]);
  ShowModel(bells);
}

void BellPage::ShowModel(const Bells& bells) {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    ShowRow(rows_[row], bells[row]);
    rows_[row].enable->setEnabled(true);
    SetRowUsable(rows_[row], true);
  }
}

void BellPage::ReadModel(Bells& bells) const {
  for (int row = 0; row < kRows; ++row) bells[static_cast<std::size_t>(row)] = Row(row);
}

void BellPage::CleanBellRows() {
  for (const RowControls& row : rows_) EmptyRow(row);
}

BellSetting BellPage::Row(int row) const {
  // at() throws std::out_of_range for a row outside 0 to 9.
  const RowControls& controls = rows_.at(static_cast<std::size_t>(row));
  BellSetting bell;
  bell.enabled = controls.enable->isChecked();
  bell.hour = SelectedNumber(controls.hour, kHourList);
  bell.minute = SelectedNumber(controls.minute, kMinuteList);
  bell.second = SelectedNumber(controls.second, kSecondList);
  bell.days = DayBits(controls.days);
  bell.duration = SelectedNumber(controls.duration, kDurationList);
  return bell;
}

// No list has a selection: a bell of 0 would show its time as 0:0:0.
void BellPage::EmptyRow(const RowControls& row) {
  row.enable->setChecked(false);
  for (QComboBox* list : {row.hour, row.minute, row.second, row.duration}) list->setCurrentIndex(-1);
  CheckDays(row.days, 0);
}

void BellPage::ShowRow(const RowControls& row, const BellSetting& bell) {
  row.enable->setChecked(bell.enabled);
  SelectNumber(row.hour, kHourList, bell.hour);
  SelectNumber(row.minute, kMinuteList, bell.minute);
  SelectNumber(row.second, kSecondList, bell.second);
  CheckDays(row.days, bell.days);
  SelectNumber(row.duration, kDurationList, bell.duration);
}

void BellPage::SetRowUsable(const RowControls& row, bool usable) {
  // The enable box is untouched here, so callers set its enabled state themselves, as
  // ClearBellRows and ShowModel do.
  for (QComboBox* list : {row.hour, row.minute, row.second, row.duration}) list->setEnabled(usable);
  for (QCheckBox* day : row.days) day->setEnabled(usable);
}

}  // namespace marindo
