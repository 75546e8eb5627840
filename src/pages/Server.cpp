/*
 * Shows and edits a clock's NTP servers in one of two forms, chosen by the timeServerIp and domain
 * buttons: five IPv4 address rows, each beside a port field that only shows 123, or two host-name
 * fields. ShowServers decodes a record into an NtpModel and shows it, then in address form fills
 * the rows from the record's own slots. ReadModel and BuildServerFrame go the other way, refusing
 * when no form is chosen or an address row is partly filled. Switching back to address form
 * reloads the rows from the selected clock.
 */
#include "pages/Server.h"

#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <string_view>

#include "settings/BasicSettings.h"
#include "ui_Server.h"
#include "widgets/Ipv4Edit.h"
#include "widgets/PageControls.h"

namespace marindo {
namespace {

// The port is not part of the protocol: the fields only show the NTP port.
const QString kNtpPort = QStringLiteral("123");

}  // namespace

Server::Server(ClockSelection& selection, Notifier& notifier, QWidget* parent, CodePage codePage)
    : SettingsPage(notifier, parent), ui_(std::make_unique<Ui::Server>()), selection_(selection), codePage_(codePage) {
  ui_->setupUi(this);
  addressFields_ = {ui_->address1, ui_->address2, ui_->address3, ui_->address4, ui_->address5};
  portFields_ = {ui_->port1, ui_->port2, ui_->port3, ui_->port4, ui_->port5};
  nameFields_ = {ui_->name1, ui_->name2};
  for (QLineEdit* port : portFields_) {
    // The port fields accept only digits, or nothing. Each validator has its field as parent, and
    // the port is never read back into the model.
    port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port));
  }
  ConnectSignals();
}

Server::~Server() = default;

void Server::ConnectSignals() {
  connect(ui_->timeServerIp, &QRadioButton::clicked, this, &Server::TimeServerIpClicked);
  connect(ui_->domain, &QRadioButton::clicked, this, &Server::DomainClicked);
}

void Server::SetAddressFieldsEnabled(bool enabled) {
  for (Ipv4Edit* address : addressFields_) address->setEnabled(enabled);
}

void Server::SetNameFieldsEnabled(bool enabled) {
  for (QLineEdit* name : nameFields_) name->setEnabled(enabled);
}

void Server::ShowPorts() {
  for (QLineEdit* port : portFields_) port->setText(kNtpPort);
}

// Rows and addresses are paired by index, one per address field.
void Server::ShowAddressRows(const std::array<std::uint32_t, kNtpAddresses>& addresses) {
  for (std::size_t i = 0; i < addressFields_.size(); ++i) addressFields_[i]->SetAddress(addresses[i]);
}

// The clock's own slots, each as it reported it: a slot without an address
// stays blank rather than showing 0.0.0.0.
void Server::ShowSlotAddresses(const ClockRecord& record) {
  for (std::size_t i = 0; i < addressFields_.size(); ++i) {
    if (const std::optional<std::uint32_t> address = SlotAddress(record.ntpServers[i])) {
      addressFields_[i]->SetAddress(*address);
    } else {
      addressFields_[i]->ClearAddress();
    }
  }
}

// Leaves neither form checked, so BuildServerFrame refuses until one is chosen. The address rows
// stay enabled while the name and port fields are disabled.
void Server::ClearServers() {
  ui_->timeServerIp->setChecked(false);
  ui_->domain->setChecked(false);
  for (Ipv4Edit* address : addressFields_) address->ClearAddress();
  SetAddressFieldsEnabled(true);
  for (QLineEdit* port : portFields_) {
    port->clear();
    port->setEnabled(false);
  }
  for (QLineEdit* name : nameFields_) name->clear();
  SetNameFieldsEnabled(false);
}

// In address form, ShowModel first fills the rows from model.servers, then ShowSlotAddresses
// overwrites them from the record.
void Server::ShowServers(const ClockRecord* record) {
  if (record == nullptr) return;
  const NtpModel model = DecodeNtp(*record, codePage_);
  ShowModel(model);
  if (!model.names) ShowSlotAddresses(*record);
}

void Server::ShowModel(const NtpModel& model) {
  ui_->timeServerIp->setChecked(!model.names);
  ui_->domain->setChecked(model.names);
  // In name form the address rows are only disabled; they keep whatever they showed before.
  if (model.names) {
    for (std::size_t i = 0; i < nameFields_.size(); ++i) {
      nameFields_[i]->setText(QString::fromStdString(model.hostNames[i]));
    }
    SetNameFieldsEnabled(true);
    SetAddressFieldsEnabled(false);
  } else {
    SetNameFieldsEnabled(false);
    ShowAddressRows(model.servers);
  }
  ShowPorts();
}

// Going back to addresses shows the clock's own addresses again: edits made
// before the switch are dropped.
void Server::TimeServerIpClicked() {
  // Without a selected clock only the check marks change, and the rows and names are left as they
  // were.
  CheckOnly(ui_->timeServerIp, ui_->domain);
  const std::optional<ClockRecord> record = selection_.SelectedRecord();
  if (!record) return;
  SetAddressFieldsEnabled(true);
  ShowSlotAddresses(*record);
  ShowPorts();
  SetNameFieldsEnabled(false);
}

void Server::DomainClicked() {
  CheckOnly(ui_->domain, ui_->timeServerIp);
  SetAddressFieldsEnabled(false);
  SetNameFieldsEnabled(true);
}

// A blank address row is a slot without a server and goes out as 0.0.0.0.
void Server::ReadModel(NtpModel& model) const {
  // Name form is chosen only when domain is checked and timeServerIp is not. Both the rows and the
  // names are always read, whichever form is chosen.
  model.names = !ui_->timeServerIp->isChecked() && ui_->domain->isChecked();
  for (std::size_t i = 0; i < addressFields_.size(); ++i) model.servers[i] = addressFields_[i]->Address();
  for (std::size_t i = 0; i < nameFields_.size(); ++i) model.hostNames[i] = nameFields_[i]->text().toStdString();
}

// A partly filled row would go out with zeros in it; in name form the rows
// do not go out at all.
std::optional<std::string_view> Server::RefusalBeforeModel() const {
  const bool addresses = ui_->timeServerIp->isChecked();
  // With no form chosen, kChooseFormMessage is returned before any row is looked at.
  if (!addresses && !ui_->domain->isChecked()) return kChooseFormMessage;
  const bool partial =
      std::any_of(addressFields_.begin(), addressFields_.end(), [](const Ipv4Edit* row) { return row->IsPartial(); });
  // In name form a partly filled row passes, since the rows do not go out.
  if (addresses && partial) return RefusalMessage(BasicRefusal::InvalidIpAddress);
  return std::nullopt;
}

// A refusal is reported to the operator and no frame is built; otherwise the controls are read and
// encoded in the page's code page.
std::optional<ClockFrame> Server::BuildServerFrame() {
  if (const std::optional<std::string_view> refusal = RefusalBeforeModel()) {
    ReportFieldError(*refusal);
    return std::nullopt;
  }
  NtpModel model;
  ReadModel(model);
  return FrameOrReport(EncodeNtp(model, codePage_));
}

}  // namespace marindo
