/*
 * Drives the "Basic Info" page in both directions between its controls and a BasicModel.
 * ShowIdentity and ShowBasicSettings take the selected clock's record, decode it and set every
 * control; ReadModel and BuildBasicFrame read the controls back into a model and encode it for the
 * clock. The DST lists, address fields and energy controls are enabled only while their checkbox
 * or addressing mode calls for them, and they are emptied when switched off so that they read back
 * as zeros. The constructor must fill the lists and gather the address fields and DST lists before
 * any signal is connected.
 */
#include "pages/Basic.h"

#include <algorithm>
#include <string_view>

#include "settings/SettingsLists.h"
#include "ui_Basic.h"
#include "widgets/Ipv4Edit.h"
#include "widgets/PageControls.h"

namespace marindo {
namespace {

// Builds the string from the view's pointer and length, so the view need not end in a zero byte.
QString QText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Index -1 leaves the list with no current item, and the page's readers treat that as "nothing
// chosen".
void Unselect(QComboBox* list) { list->setCurrentIndex(-1); }

// The brightness list offers the operator's five, brightest first: an item
// and a brightness count from opposite ends.
int BrightnessItem(std::uint8_t brightness) {
  // With five choices, brightness 0 is item 4 and brightness 4 is item 0; brightness 5 or more has
  // no item and gives -1.
  return brightness < kBrightnessChoices ? static_cast<int>(kBrightnessChoices - 1 - brightness) : -1;
}

std::uint8_t BrightnessAt(int item) {
  // This is the inverse of BrightnessItem: with five choices, item 0 reads as 4 and item 4 as 0.
  // No selection (-1) also reads as 0, so it cannot be told apart from the last item.
  return item >= 0 ? static_cast<std::uint8_t>(kBrightnessChoices - 1 - static_cast<std::size_t>(item)) : 0;
}

}  // namespace

// The DST lists and address fields are gathered after FillLists and before ConnectSignals, because
// the handlers and the clear and show methods walk those arrays.
Basic::Basic(ClockSelection& selection, Notifier& notifier, QWidget* parent, CodePage codePage)
    : SettingsPage(notifier, parent), ui_(std::make_unique<Ui::Basic>()), selection_(selection), codePage_(codePage) {
  ui_->setupUi(this);
  FillLists();
  addressFields_ = {ui_->ipAddress, ui_->subnetMask, ui_->gateway, ui_->dnsServer};
  dstLists_ = {ui_->dstStartHour, ui_->dstStartWeek, ui_->dstStartWeekday, ui_->dstStartMonth,
               ui_->dstEndHour,   ui_->dstEndWeek,   ui_->dstEndWeekday,   ui_->dstEndMonth};
  // Every list starts without a selection; filling a list selects its first item.
  for (QComboBox* list : findChildren<QComboBox*>()) Unselect(list);
  // Wide enough for a whole time in this font, seconds included.
  QLabel* syncTime = ui_->lastSyncTime;
  // Adds up everything that sits beside the text: the frame on both sides, the left and right
  // contents margins, the margin on both sides, and the indent.
  const int margins = 2 * syncTime->frameWidth() + syncTime->contentsMargins().left() +
                      syncTime->contentsMargins().right() + 2 * syncTime->margin() + syncTime->indent();
  // One extra average character width is added as slack beyond the sample time's advance.
  syncTime->setMinimumWidth(syncTime->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + margins +
                            syncTime->fontMetrics().averageCharWidth());
  ConnectSignals();
}

Basic::~Basic() = default;

// Each list's item order is what the matching Select and Selected calls index by, so changing an
// order here changes what is read and sent.
void Basic::FillLists() {
  FillNames(ui_->zone, kZoneEntries);
  for (QComboBox* hour : {ui_->dstStartHour, ui_->dstEndHour}) FillNumbers(hour, kHourList);
  for (QComboBox* ordinal : {ui_->dstStartWeek, ui_->dstEndWeek}) FillNames(ordinal, kOrdinalNames);
  for (QComboBox* weekday : {ui_->dstStartWeekday, ui_->dstEndWeekday}) FillNames(weekday, kWeekdayNames);
  for (QComboBox* month : {ui_->dstStartMonth, ui_->dstEndMonth}) FillNames(month, kMonthNames);
  for (QComboBox* hour : {ui_->energyFrom, ui_->energyTo}) FillNumbers(hour, kEnergyHourList);
  // The operator's five brightness choices, brightest first; "Auto" is the
  // clock's own and is not offered.
  for (std::size_t level = kBrightnessChoices; level-- > 0;) ui_->brightness->addItem(QText(kBrightnessNames[level]));
}

// Qt emits clicked only for the operator's clicks, not for setChecked, so the Show methods can set
// these buttons without triggering the handlers.
void Basic::ConnectSignals() {
  connect(ui_->hour12, &QRadioButton::clicked, this, [this] { CheckOnly(ui_->hour12, ui_->hour24); });
  connect(ui_->hour24, &QRadioButton::clicked, this, [this] { CheckOnly(ui_->hour24, ui_->hour12); });
  connect(ui_->dynamicIp, &QRadioButton::clicked, this, &Basic::DynamicIpClicked);
  connect(ui_->staticIp, &QRadioButton::clicked, this, &Basic::StaticIpClicked);
  connect(ui_->dstEnable, &QCheckBox::clicked, this, &Basic::DstEnableClicked);
  connect(ui_->energySaving, &QCheckBox::clicked, this, &Basic::EnergySavingClicked);
  connect(ui_->displayDim, &QRadioButton::clicked, this, [this] { CheckOnly(ui_->displayDim, ui_->displayClose); });
  connect(ui_->displayClose, &QRadioButton::clicked, this, [this] { CheckOnly(ui_->displayClose, ui_->displayDim); });
}

void Basic::DynamicIpClicked() {
  CheckOnly(ui_->dynamicIp, ui_->staticIp);
  SetAddressFieldsEnabled(false);
}

void Basic::StaticIpClicked() {
  CheckOnly(ui_->staticIp, ui_->dynamicIp);
  SetAddressFieldsEnabled(true);
}

// The lists are emptied before they are disabled, so a rule switched off reads back as zeros and
// not as the previous choices.
void Basic::DstEnableClicked(bool checked) {
  if (checked) {
    SetDstListsEnabled(true);
  } else {
    ClearDstLists();
    SetDstListsEnabled(false);
  }
}

// "Display Close" is unchecked too, so that switching the period on never
// shows both display choices checked.
void Basic::EnergySavingClicked(bool checked) {
  if (checked) {
    SetEnergyControlsEnabled(true);
    CheckOnly(ui_->displayDim, ui_->displayClose);
  } else {
    ClearEnergyControls();
    SetEnergyControlsEnabled(false);
  }
}

// Only the four fields gathered in the constructor are affected; the sync server field has its own
// enabled state.
void Basic::SetAddressFieldsEnabled(bool enabled) {
  for (Ipv4Edit* field : addressFields_) field->setEnabled(enabled);
}

void Basic::SetDstListsEnabled(bool enabled) {
  for (QComboBox* list : dstLists_) list->setEnabled(enabled);
}

void Basic::ClearDstLists() {
  for (QComboBox* list : dstLists_) Unselect(list);
}

void Basic::SetEnergyControlsEnabled(bool enabled) {
  ui_->energyFrom->setEnabled(enabled);
  ui_->energyTo->setEnabled(enabled);
  ui_->displayDim->setEnabled(enabled);
  ui_->displayClose->setEnabled(enabled);
}

void Basic::ClearEnergyControls() {
  Unselect(ui_->energyFrom);
  Unselect(ui_->energyTo);
  ui_->displayDim->setChecked(false);
  ui_->displayClose->setChecked(false);
}

// This leaves the page with no addressing mode checked, so BuildBasicFrame refuses until a mode is
// chosen. The energy-saving checkbox stays enabled while the controls it governs are disabled.
void Basic::ClearBasic() {
  ui_->firmwareVersion->clear();
  ui_->lastSyncTime->clear();
  ui_->serial->clear();
  ui_->syncServer->ClearAddress();

  for (QRadioButton* radio : {ui_->hour12, ui_->hour24, ui_->dynamicIp, ui_->staticIp}) {
    radio->setChecked(false);
  }
  ui_->dstEnable->setChecked(false);
  Unselect(ui_->zone);
  Unselect(ui_->brightness);

  for (Ipv4Edit* field : addressFields_) field->ClearAddress();
  SetAddressFieldsEnabled(false);

  ClearEnergyControls();
  SetEnergyControlsEnabled(false);
  ui_->energySaving->setChecked(false);
  ui_->energySaving->setEnabled(true);

  ClearDstLists();
  SetDstListsEnabled(false);
}

// A null record leaves the identity fields as they were.
void Basic::ShowIdentity(const ClockRecord* record) {
  if (record == nullptr) return;
  ui_->firmwareVersion->setText(
      QString::fromStdString(FormatFirmwareVersion(record->firmwareMajor, record->firmwareMinor)));
  ui_->lastSyncTime->setText(QString::fromStdString(FormatSyncTime(record->lastSyncTime)));
  ui_->syncServer->SetAddress(record->syncServerIp);
  // The clock reports its sync server; the operator cannot change it here.
  ui_->syncServer->setEnabled(false);
  // The serial is a fixed array, passed by pointer and size, and then converted from the page's
  // code page.
  const std::string serial = TextBeforeZero(record->serial.data(), record->serial.size());
  ui_->serial->setText(QString::fromStdString(FromCodePage(serial, codePage_)));
}

void Basic::ShowBasicSettings(const ClockRecord* record) {
  if (record == nullptr) return;
  ShowModel(DecodeBasic(*record));
}

// Both hour buttons are set explicitly so that exactly one is checked, whatever was checked
// before.
void Basic::ShowModel(const BasicModel& model) {
  ui_->hour12->setChecked(!model.hour24);
  ui_->hour24->setChecked(model.hour24);
  ShowZone(model.zone);
  ShowAddressing(model);
  ShowDst(model);
  ShowEnergySaving(model);
  ShowBrightness(model.brightness);
}

// A zone with no list item shows as no selection, and ReadZone then reads it back as a default
// ZoneOffset.
void Basic::ShowZone(const ZoneOffset& zone) { ui_->zone->setCurrentIndex(ZoneItemOf(zone).value_or(-1)); }

// The address fields are filled even in dynamic mode; they are only disabled there.
void Basic::ShowAddressing(const BasicModel& model) {
  const bool dynamic = model.addressing == Addressing::Dynamic;
  ui_->dynamicIp->setChecked(dynamic);
  ui_->staticIp->setChecked(!dynamic);
  SetAddressFieldsEnabled(!dynamic);
  ui_->ipAddress->SetAddress(model.ipAddress);
  ui_->subnetMask->SetAddress(model.subnetMask);
  ui_->gateway->SetAddress(model.gateway);
  ui_->dnsServer->SetAddress(model.dnsServer);
}

// When DST is off, the lists are emptied so that ReadModel sends the rule as zeros.
void Basic::ShowDst(const BasicModel& model) {
  ui_->dstEnable->setChecked(model.dstOn);
  if (!model.dstOn) {
    ClearDstLists();
    SetDstListsEnabled(false);
    return;
  }
  SetDstListsEnabled(true);
  ShowDstRule(StartLists(), model.dstStart);
  ShowDstRule(EndLists(), model.dstEnd);
}

// The hour is matched by value in kHourList; week, weekday and month are matched by position in
// their lists.
void Basic::ShowDstRule(const DstRuleLists& lists, const DstRule& rule) {
  SelectNumber(lists.hour, kHourList, rule.hour);
  SelectPosition(lists.week, rule.week);
  SelectPosition(lists.weekday, rule.weekday);
  SelectPosition(lists.month, rule.month);
}

// An off period also empties the hour lists, whatever they held before, so
// that Modify sends it as 0 to 0 even without a clear in between.
void Basic::ShowEnergySaving(const BasicModel& model) {
  ui_->energySaving->setChecked(model.energyOn);
  if (!model.energyOn) {
    ClearEnergyControls();
    SetEnergyControlsEnabled(false);
    return;
  }
  SetEnergyControlsEnabled(true);
  ui_->displayClose->setChecked(model.energyClose);
  ui_->displayDim->setChecked(!model.energyClose);
  SelectNumber(ui_->energyFrom, kEnergyHourList, model.energyFrom);
  SelectNumber(ui_->energyTo, kEnergyHourList, model.energyTo);
}

// "Auto", the clock's own choice, is no item: it shows as none.
void Basic::ShowBrightness(std::uint8_t brightness) { ui_->brightness->setCurrentIndex(BrightnessItem(brightness)); }

// Neither addressing button checked reads as static: nothing goes out then,
// see RefusalBeforeModel.
void Basic::ReadModel(BasicModel& model) const {
  // Every field is read whatever the enabled state of its control; the DST rules are read even
  // while DST is off.
  model.hour24 = ui_->hour24->isChecked();
  model.zone = ReadZone();
  model.addressing = ui_->dynamicIp->isChecked() ? Addressing::Dynamic : Addressing::Static;
  model.ipAddress = ui_->ipAddress->Address();
  model.subnetMask = ui_->subnetMask->Address();
  model.gateway = ui_->gateway->Address();
  model.dnsServer = ui_->dnsServer->Address();
  model.dstOn = ui_->dstEnable->isChecked();
  model.dstStart = ReadDstRule(StartLists());
  model.dstEnd = ReadDstRule(EndLists());
  model.energyOn = ui_->energySaving->isChecked();
  model.energyFrom = SelectedNumber(ui_->energyFrom, kEnergyHourList);
  model.energyTo = SelectedNumber(ui_->energyTo, kEnergyHourList);
  model.energyClose = ui_->displayClose->isChecked();
  model.brightness = BrightnessAt(ui_->brightness->currentIndex());
}

ZoneOffset Basic::ReadZone() const {
  const int item = ui_->zone->currentIndex();
  // The selected item is used as an index into kZoneOffsets, so that table must follow
  // kZoneEntries' order; at() throws std::out_of_range past its end.
  return item >= 0 ? kZoneOffsets.at(static_cast<std::size_t>(item)) : ZoneOffset{};
}

// The order is hour, week, weekday, month, matching the fields of DstRuleLists.
Basic::DstRuleLists Basic::StartLists() const {
  return {ui_->dstStartHour, ui_->dstStartWeek, ui_->dstStartWeekday, ui_->dstStartMonth};
}

Basic::DstRuleLists Basic::EndLists() const {
  return {ui_->dstEndHour, ui_->dstEndWeek, ui_->dstEndWeekday, ui_->dstEndMonth};
}

// The operator may choose a rule only in part: a list without a selection
// goes out as 0.
DstRule Basic::ReadDstRule(const DstRuleLists& lists) {
  return {SelectedNumber(lists.hour, kHourList), SelectedPosition(lists.week), SelectedPosition(lists.weekday),
          SelectedPosition(lists.month)};
}

// A partly filled address is checked first: it would go out with zeros in
// it and could leave the clock unreachable.
std::optional<std::string_view> Basic::RefusalBeforeModel() const {
  // The partial-address check runs before the mode check, so a partly typed address is reported
  // even when no mode is chosen.
  if (SomeSentAddressPartial()) return RefusalMessage(BasicRefusal::InvalidIpAddress);
  if (!ui_->dynamicIp->isChecked() && !ui_->staticIp->isChecked()) {
    return RefusalMessage(BasicRefusal::NoAddressingMode);
  }
  return std::nullopt;
}

// The clock's own address goes out in static mode only; the others always.
bool Basic::SomeSentAddressPartial() const {
  // In dynamic mode a partly typed IP address is ignored, but a partly typed mask, gateway or DNS
  // server still refuses.
  const bool dynamic = ui_->dynamicIp->isChecked();
  return std::any_of(addressFields_.begin(), addressFields_.end(), [&](const Ipv4Edit* field) {
    return field->IsPartial() && (field != ui_->ipAddress || !dynamic);
  });
}

// A refusal is reported to the operator and no frame is built; otherwise the model read from the
// controls is encoded and handed to FrameOrReport.
std::optional<ClockFrame> Basic::BuildBasicFrame() {
  if (const std::optional<std::string_view> refusal = RefusalBeforeModel()) {
    ReportFieldError(*refusal);
    return std::nullopt;
  }
  BasicModel model;
  ReadModel(model);
  return FrameOrReport(EncodeBasic(model));
}

}  // namespace marindo
