/*
 * Drives the log tab: its fields are enabled and prefilled for the selected clock, the browse
 * button fills the save folder, and a download fetches the named file from that clock through the
 * transfer client and reports the outcome through the notifier.
 */
#include "maint/Log.h"

#include "settings/LogDownload.h"
#include "ui_Log.h"

namespace marindo {

Log::Log(ClockSelection& selection, Notifier& notifier, QWidget* parent, MaintChoosers& choosers, TftpTimings timings,
         CodePage codePage, TftpIo& io)
    : SettingsPage(notifier, parent),
      ui_(std::make_unique<Ui::Log>()),
      selection_(selection),
      notifier_(notifier),
      choosers_(choosers),
      tftp_(codePage, timings, io) {
  ui_->setupUi(this);
  connect(ui_->browse, &QPushButton::clicked, this, &Log::BrowseSaveFolder);
}

Log::~Log() = default;

void Log::SetFieldsEnabled(bool enabled) {
  ui_->fileName->setEnabled(enabled);
  ui_->savePath->setEnabled(enabled);
  ui_->download->setEnabled(enabled);
  ui_->browse->setEnabled(enabled);
}

// Only the newer clocks keep logs to download.
void Log::RefreshLogFields() {
  // With no selection, or a clock that is not on the new platform, the name is cleared and all
  // four fields are disabled.
  const std::optional<ClockRecord> record = selection_.SelectedRecord();
  const bool logsAvailable = record && record->newPlatform;
  ui_->fileName->setText(logsAvailable ? QString::fromUtf8(kLogDefaultName) : QString());
  SetFieldsEnabled(logsAvailable);
}

void Log::BrowseSaveFolder() {
  const QString folder = choosers_.ExistingFolder();
  if (!folder.isEmpty()) ui_->savePath->setText(folder);
}

void Log::StartDownload() {
  const std::optional<ClockRecord> record = selection_.SelectedRecord();
  if (!record) return;
  const std::uint32_t ip = record->ip;
  const std::string name = ui_->fileName->text().toStdString();
  // An empty name or folder reports a field error and starts no transfer.
  if (name.empty()) {
    ReportFieldError(kFillInFileName);
    return;
  }
  const std::string folder = ui_->savePath->text().toStdString();
  if (folder.empty()) {
    ReportFieldError(kSelectSavePath);
    return;
  }
  // Every outcome, failure included, reaches the user as a message.
  const DownloadOutcome outcome = tftp_.DownloadFile(ip, name, folder);
  notifier_.ShowMessage(DownloadOutcomeMessage(outcome, ip, name));
}

}  // namespace marindo
