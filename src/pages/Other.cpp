#include "pages/Other.h"

#include <QStringList>
#include <cstdlib>

#include "ui_Other.h"
#include "widgets/PageControls.h"

namespace marindo {
namespace {

// Also empties the text typed into an editable list.
void RemoveSelection(QComboBox* list) { list->setCurrentIndex(-1); }

// An editable list reads as the number typed into it, as atoi reads it:
// leading blanks and a sign allowed, digits up to the first other character,
// 0 when there are none. Only the bits of its field on the wire go out, as
// they always have.
std::uint8_t TypedBits(const QComboBox* list, unsigned long bits) {
  const long typed = std::strtol(list->currentText().toStdString().c_str(), nullptr, 10);
  return static_cast<std::uint8_t>(static_cast<unsigned long>(typed) & bits);
}

constexpr unsigned long kDurationBits = 0x0F;
constexpr unsigned long kAlternateBits = 0x7F;

void SetChecks(QRadioButton* first, QRadioButton* second, bool firstChecked) {
  first->setChecked(firstChecked);
  second->setChecked(!firstChecked);
}

bool ShowsUnit(std::uint8_t unit) { return unit == kUnitCelsius || unit == kUnitFahrenheit; }

// A count-down value by its slot of kCountdownLists.
std::uint8_t CountdownAt(const DisplayModel& model, std::size_t slot) {
  return slot < 3 ? model.countdownStart[slot] : model.countdownDuration[slot - 3];
}

std::uint8_t& CountdownAt(DisplayModel& model, std::size_t slot) {
  return slot < 3 ? model.countdownStart[slot] : model.countdownDuration[slot - 3];
}

}  // namespace

Other::Other(const ClockRecords& records, ClockSelection& selection, Notifier& notifier, QWidget* parent,
             CodePage codePage)
    : SettingsPage(notifier, parent),
      ui_(std::make_unique<Ui::Other>()),
      records_(records),
      selection_(selection),
      codePage_(codePage) {
  ui_->setupUi(this);
  countdownLists_ = {ui_->startHour,     ui_->startMinute,     ui_->startSecond,
                     ui_->durationHours, ui_->durationMinutes, ui_->durationSeconds};
  FillLists();
  ConnectSignals();
}

Other::~Other() = default;

void Other::FillLists() {
  for (std::size_t slot = 0; slot < countdownLists_.size(); ++slot) {
    FillNumbers(countdownLists_[slot], kCountdownLists[slot]);
  }
  FillNumbers(ui_->timeDisplayDuration, kDisplaySecondsList);
  FillNumbers(ui_->humitureDisplayDuration, kDisplaySecondsList);
  FillNumbers(ui_->alternateSeconds, kAlternateList);
  FillNumbers(ui_->radioId, kRadioIdList);
}

void Other::ConnectSignals() {
  connect(ui_->roll, &QRadioButton::clicked, this, &Other::RollChecked);
  connect(ui_->alternate, &QRadioButton::clicked, this, &Other::AlternateChecked);
  connect(ui_->radioOpen, &QRadioButton::clicked, this, &Other::OpenClicked);
  connect(ui_->radioClose, &QRadioButton::clicked, this, &Other::CloseClicked);
  connect(ui_->timeOnlyYes, &QRadioButton::clicked, this, &Other::YesClicked);
  connect(ui_->timeOnlyNo, &QRadioButton::clicked, this, &Other::NoClicked);
  connect(ui_->celsius, &QRadioButton::clicked, this, [this] { CheckOnly(ui_->celsius, ui_->fahrenheit); });
  connect(ui_->fahrenheit, &QRadioButton::clicked, this, [this] { CheckOnly(ui_->fahrenheit, ui_->celsius); });
  connect(ui_->text, &QLineEdit::textChanged, this, &Other::TextChanged);
}

void Other::SetDurationListsEnabled(bool enabled) {
  ui_->timeDisplayDuration->setEnabled(enabled);
  ui_->humitureDisplayDuration->setEnabled(enabled);
}

// Nearly everything is disabled; the "Yes"/"No" and "Open"/"Close" buttons
// keep their check marks for the next clock.
void Other::ClearOther() {
  for (QComboBox* list : countdownLists_) {
    RemoveSelection(list);
    list->setEnabled(false);
  }
  ui_->text->clear();
  ui_->text->setEnabled(false);
  for (QRadioButton* mode : {ui_->roll, ui_->alternate}) {
    mode->setChecked(false);
    mode->setEnabled(false);
  }
  RemoveSelection(ui_->alternateSeconds);
  ui_->alternateSeconds->setEnabled(false);
  for (QRadioButton* unit : {ui_->celsius, ui_->fahrenheit}) {
    unit->setChecked(false);
    unit->setEnabled(false);
  }
  ui_->temperature->clear();
  ui_->humidity->clear();
  readings_ = {};
  ui_->timeOnlyYes->setEnabled(false);
  ui_->timeOnlyNo->setEnabled(false);
  RemoveSelection(ui_->timeDisplayDuration);
  RemoveSelection(ui_->humitureDisplayDuration);
  SetDurationListsEnabled(false);
  RemoveSelection(ui_->radioId);
  ui_->radioId->setEnabled(false);
  ui_->radioOpen->setEnabled(false);
  ui_->radioClose->setEnabled(false);
}

void Other::ShowDisplaySettings(std::uint32_t ip) {
  const std::optional<ClockRecord> record = records_.Snapshot(ip);
  if (!record) return;
  ShowModel(DecodeDisplay(*record));
}

void Other::ShowTextSettings(std::uint32_t ip) {
  const std::optional<ClockRecord> record = records_.Snapshot(ip);
  if (!record) return;
  ShowModel(DecodeText(*record, codePage_));
}

void Other::ShowModel(const DisplayModel& model) {
  for (std::size_t slot = 0; slot < countdownLists_.size(); ++slot) {
    SelectNumber(countdownLists_[slot], kCountdownLists[slot], CountdownAt(model, slot));
    countdownLists_[slot]->setEnabled(true);
  }
  readings_ = model.humiture;
  if (model.sensor) {
    ShowHumiture(model);
    ShowAlternativeDisplay(model);
  } else {
    ShowNoSensor();
  }
  ShowRadio(model);
}

// Without a sensor only the time can be shown: "Yes" is checked and nothing
// about the humiture can be chosen.
void Other::ShowNoSensor() {
  for (QRadioButton* unit : {ui_->celsius, ui_->fahrenheit}) {
    unit->setEnabled(true);
    unit->setChecked(false);
  }
  ui_->temperature->clear();
  ui_->humidity->clear();
  SetDurationListsEnabled(false);
  SetChecks(ui_->timeOnlyYes, ui_->timeOnlyNo, true);
  ui_->timeOnlyYes->setEnabled(false);
  ui_->timeOnlyNo->setEnabled(false);
}

// A unit the page does not know leaves the unit buttons as they were: it goes
// back as none, with no durations.
void Other::ShowHumiture(const DisplayModel& model) {
  if (!ShowsUnit(model.unit)) return;
  ui_->celsius->setEnabled(true);
  ui_->fahrenheit->setEnabled(true);
  SetChecks(ui_->celsius, ui_->fahrenheit, model.unit == kUnitCelsius);
  ui_->temperature->setText(QString::fromStdString(TemperatureText(model.humiture, model.unit)));
  ui_->humidity->setText(QString::fromStdString(HumidityText(model.humiture)));
}

void Other::ShowAlternativeDisplay(const DisplayModel& model) {
  RemoveSelection(ui_->timeDisplayDuration);
  RemoveSelection(ui_->humitureDisplayDuration);
  ui_->timeOnlyYes->setEnabled(true);
  ui_->timeOnlyNo->setEnabled(true);
  SetChecks(ui_->timeOnlyYes, ui_->timeOnlyNo, model.timeOnly);
  SetDurationListsEnabled(!model.timeOnly);
  if (!model.timeOnly) {
    SelectNumber(ui_->timeDisplayDuration, kDisplaySecondsList, model.timeSeconds);
    SelectNumber(ui_->humitureDisplayDuration, kDisplaySecondsList, model.humitureSeconds);
  }
}

void Other::ShowRadio(const DisplayModel& model) {
  SelectNumber(ui_->radioId, kRadioIdList, model.radioId);
  ui_->radioId->setEnabled(true);
  ui_->radioOpen->setEnabled(true);
  ui_->radioClose->setEnabled(true);
  SetChecks(ui_->radioOpen, ui_->radioClose, model.radioOn);
}

// The humiture choice is offered only for a clock with a sensor. The
// durations are read whether or not their lists have a selection: the
// operator may type.
void Other::ReadModel(DisplayModel& model) const {
  for (std::size_t slot = 0; slot < countdownLists_.size(); ++slot) {
    CountdownAt(model, slot) = SelectedNumber(countdownLists_[slot], kCountdownLists[slot]);
  }
  model.sensor = ui_->timeOnlyYes->isEnabledTo(this);
  model.humiture = readings_;
  model.unit = ReadUnit();
  model.timeOnly = ui_->timeOnlyYes->isChecked();
  model.timeSeconds = model.timeOnly ? 0 : TypedBits(ui_->timeDisplayDuration, kDurationBits);
  model.humitureSeconds = model.timeOnly ? 0 : TypedBits(ui_->humitureDisplayDuration, kDurationBits);
  model.radioOn = ui_->radioOpen->isChecked();
  model.radioId = SelectedNumber(ui_->radioId, kRadioIdList);
}

std::uint8_t Other::ReadUnit() const {
  if (ui_->celsius->isChecked()) return kUnitCelsius;
  if (ui_->fahrenheit->isChecked()) return kUnitFahrenheit;
  return kUnitNone;
}

void Other::ShowModel(const TextModel& model) {
  SetChecks(ui_->alternate, ui_->roll, model.alternate);
  ui_->roll->setEnabled(true);
  ui_->alternate->setEnabled(true);
  ui_->alternateSeconds->setEnabled(model.alternate);
  if (model.alternate) SelectNumber(ui_->alternateSeconds, kAlternateList, model.alternateSeconds);
  ui_->text->setEnabled(true);
  ui_->text->setText(QString::fromStdString(model.text));
  // Setting the same text again is no change to the field, yet the limit and
  // the counter must follow this clock.
  TextChanged();
}

// Neither mode checked, as after a clear, reads as alternating.
void Other::ReadModel(TextModel& model) const {
  model.alternate = !ui_->roll->isChecked();
  model.alternateSeconds = model.alternate ? TypedBits(ui_->alternateSeconds, kAlternateBits) : 0;
  model.text = ui_->text->text().toStdString();
  if (const std::optional<ClockRecord> record = selection_.SelectedRecord()) model.longText = record->longText;
}

// The limit follows the selected clock and is applied again at every change.
void Other::TextChanged() {
  const std::optional<ClockRecord> record = selection_.SelectedRecord();
  if (!record) return;
  const int limit = DisplayTextLimit(record->longText);
  ui_->text->setMaxLength(limit);
  const auto length = static_cast<int>(ui_->text->text().size());
  ui_->textCounter->setText(QString::fromStdString(DisplayTextCounter(length, limit)));
}

void Other::RollChecked() {
  CheckOnly(ui_->roll, ui_->alternate);
  RemoveSelection(ui_->alternateSeconds);
  ui_->alternateSeconds->setEnabled(false);
}

void Other::AlternateChecked() {
  CheckOnly(ui_->alternate, ui_->roll);
  ui_->alternateSeconds->setCurrentIndex(0);
  ui_->alternateSeconds->setEnabled(true);
}

void Other::OpenClicked() { CheckOnly(ui_->radioOpen, ui_->radioClose); }

void Other::CloseClicked() { CheckOnly(ui_->radioClose, ui_->radioOpen); }

void Other::YesClicked() {
  CheckOnly(ui_->timeOnlyYes, ui_->timeOnlyNo);
  SetDurationListsEnabled(false);
}

void Other::NoClicked() {
  CheckOnly(ui_->timeOnlyNo, ui_->timeOnlyYes);
  SetDurationListsEnabled(true);
}

std::optional<ClockFrame> Other::BuildDisplayFrame() {
  DisplayModel model;
  ReadModel(model);
  return FrameOrReport(EncodeDisplay(model));
}

std::optional<ClockFrame> Other::BuildTextFrame(TextForm form) {
  TextModel model;
  ReadModel(model);
  model.longText = form == TextForm::Long;
  return FrameOrReport(EncodeText(model, codePage_));
}

}  // namespace marindo
