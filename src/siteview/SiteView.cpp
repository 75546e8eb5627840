/*
 * The site view keeps a table of clocks from a roster and runs each action (refresh, apply a
 * section, firmware upgrade, back up, restore) as a task on a SiteWorker. Each task has a work
 * function that runs off the window's thread and a completion function that runs on it. Worker
 * callbacks arrive from several threads at once, so they go into a mutex-guarded queue, and one
 * posted Flush moves the queued results, status and progress into the model and widgets. Writing
 * takes two tasks: PlanThenWrite reads with queries only and asks for confirmation, then
 * WriteConfirmed writes only the clocks whose plan changes something. Row numbers are source-model
 * rows mapped from the proxy selection, and every action returns early while a task is busy.
 */
#include "siteview/SiteView.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <set>
#include <variant>

#include "platform/FileReplace.h"
#include "platform/Ipv4.h"
#include "settings/ModifyMessages.h"
#include "site/SiteFile.h"
#include "site/Targets.h"
#include "siteview/SectionChooser.h"
#include "siteview/SiteColumns.h"
#include "siteview/SiteTableModel.h"
#include "siteview/SiteWorker.h"

namespace marindo {
namespace {

// The sweep's pace: a /16 in seven seconds a pass.
constexpr int kSweepRate = 10000;
// How often the ages, colours and summary move on while the window is open.
constexpr std::chrono::seconds kAgeTick{30};
// Result texts for rows that were planned but never written: the operator cancelled, or declined
// the confirmation, or no selected clock had anything to change.
constexpr const char* kNothingSent = "cancelled; nothing was sent";
constexpr const char* kNoChange = "no change; nothing sent";

// An empty vector, which Refresh passes when the ranges field is blank, leaves only the broadcast
// search to find clocks.
FindRequest SweepOf(std::vector<std::uint32_t> sweep) {
  FindRequest request;
  request.sweep = std::move(sweep);
  request.rate = kSweepRate;
  return request;
}

// Seconds since the epoch. The model and the roster measure clock ages against this value.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The first line of a list of problems: what the operator is shown.
std::string FirstLine(const std::string& problems) { return problems.substr(0, problems.find('\n')); }

// "10.213.1.7  SITE0007  hall".
QString ClockLine(const SiteClock& clock) {
  // The name is appended only when there is one, so a nameless clock's line does not end in
  // spaces.
  QString line = Text(FormatIpv4(clock.last.ip)) + QStringLiteral("  ") + Text(clock.last.serial);
  if (!clock.last.name.empty()) line += QStringLiteral("  ") + Text(clock.last.name);
  return line;
}

// A restored clock saved in part is not restored whole, whatever its row
// says of the sections it got: "no change; ntp, bells: not saved for this
// clock".
QString WithNotSaved(const QString& result, const ClockPlan& plan) {
  // Only NotSaved steps that name a section are counted. They are joined in step order with ", ".
  // With no such step the result comes back unchanged, so a clock restored whole shows no suffix.
  QString missing;
  for (const Step& step : plan.outcome.steps) {
    if (step.status != Status::NotSaved || !step.section) continue;
    missing += (missing.isEmpty() ? QString() : QStringLiteral(", ")) + Text(std::string(SectionName(*step.section)));
  }
  if (missing.isEmpty()) return result;
  return result + QStringLiteral("; ") + missing + QStringLiteral(": ") + QString::fromLatin1(kSectionNotSaved);
}

using Tone = SiteTableModel::ResultTone;

// The colour of a clock's result comes from the same outcome as the command
// line's exit status.
Tone ToneOf(const ClockOutcome& outcome) { return outcome.Ok() ? Tone::Done : Tone::Failed; }

// Zero takes the plural, for example "0 clocks".
QString Clocks(std::size_t count) {
  return count == 1 ? QStringLiteral("1 clock") : QStringLiteral("%1 clocks").arg(count);
}

// The keys of the basic section that hold one clock's own addressing.
constexpr std::array<const char*, 5> kOwnAddressKeys{"addressing", "ipAddress", "subnetMask", "gateway", "dnsServer"};

// The bytes go to a temporary file first, and the file is replaced only by Commit. The && chain
// stops at the first failure, so a failed open or write never reaches Commit and this call never
// replaces the file with partial content.
bool WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
  TemporaryFile temporary(file);
  return temporary.Get() >= 0 && WriteAll(temporary.Get(), bytes) &&
         temporary.Commit(file, TemporaryFile::Over::Replace);
}

// The confirmation's list: per clock what would change, or why it is left out.
QString PlanDetails(const std::vector<const SiteClock*>& clocks, const std::vector<ClockPlan>& plans,
                    std::size_t& changing) {
  // `plans` and `clocks` are parallel by index. `changing` is only incremented here, never reset,
  // so the caller must pass zero. Unwritable is tested before no-change, so a clock that cannot be
  // read never counts as changing. Example: three plans, one unreadable, one unchanged, one with
  // two field changes, give the heading "1 clock will change, 1 no change, 1 cannot be written and
  // will be left out." followed by each clock's line and its two change lines.
  std::size_t unchanged = 0;
  std::size_t leftOut = 0;
  QString list;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const ClockPlan& plan = plans[i];
    list += ClockLine(*clocks[i]) + QLatin1Char('\n');
    if (!plan.Writable()) {
      ++leftOut;
      list += QStringLiteral("    left out: ") + Text(OutcomeLine(plan.outcome)) + QLatin1Char('\n');
      continue;
    }
    if (!plan.Changes()) {
      ++unchanged;
      list += QStringLiteral("    no change\n");
      continue;
    }
    ++changing;
    for (const PlannedSection& section : plan.sections) {
      for (const FieldChange& change : section.changes) {
        list += QStringLiteral("    ") + Text(FieldChangeText(change)) + QLatin1Char('\n');
      }
    }
  }
  QString heading = QStringLiteral("%1 will change").arg(Clocks(changing));
  if (unchanged > 0) heading += QStringLiteral(", %1 no change").arg(unchanged);
  if (leftOut > 0) heading += QStringLiteral(", %1 cannot be written and will be left out").arg(leftOut);
  return heading + QStringLiteral(".\n\n") + list;
}

// Cancel is the default button, so pressing Enter declines. Only "Go ahead" returns true. The
// widgets are children of the stack-allocated dialog and go with it.
bool ShowConfirmation(QWidget* parent, const QString& title, const QString& details) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("siteConfirmation"));
  dialog.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&dialog);
  auto* heading = new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), &dialog);
  layout->addWidget(heading);
  auto* list = new QPlainTextEdit(details, &dialog);
  list->setObjectName(QStringLiteral("changes"));
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Go ahead"));
  buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(640, 420);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

// roster_ is sized from preferences_.MaxClocks(), so preferences_ must already be built from the
// settings file when roster_ is initialised.
SiteView::SiteView(SiteViewServices services, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      preferences_(services_.settingsFile),
      roster_(preferences_.MaxClocks()),
      model_(new SiteTableModel(this)),
      proxy_(new SiteFilterProxy(this)),
      worker_(new SiteWorker(this)) {
  setObjectName(QStringLiteral("siteView"));
  setWindowTitle(QStringLiteral("Site view"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setModal(false);
  proxy_->setSourceModel(model_);
  // The threshold goes into the model before BuildControls, so the spin box at creation reads the
  // stored value from the model.
  model_->SetThresholdHours(preferences_.SyncThresholdHours());
  BuildControls();
  ConnectControls();
  UpdateSummary();
  UpdateActions();
  ShowStatus(QStringLiteral("Refresh finds the clocks: the broadcast search, and the ranges if any."));
  resize(1100, 600);
}

SiteView::~SiteView() {
  // The task under way uses the link, the names and this window's roster.
  worker_->Stop();
  // Stop comes first so the task starts no further exchange. Finish then lets it end before the
  // members it captured by `this` are destroyed.
  worker_->Finish();
}

void SiteView::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(QStringLiteral("Filter"));
  filter_->setClearButtonEnabled(true);
  top->addWidget(filter_, 2);
  top->addWidget(new QLabel(QStringLiteral("Ranges:"), this));
  ranges_ = new QLineEdit(Text(preferences_.Ranges()), this);
  ranges_->setObjectName(QStringLiteral("ranges"));
  ranges_->setPlaceholderText(QStringLiteral("10.20.0.0/22, 10.21.0.10-10.21.0.200"));
  ranges_->setToolTip(QStringLiteral("Addresses and ranges searched besides the broadcast, for clocks behind routers"));
  top->addWidget(ranges_, 3);
  top->addWidget(new QLabel(QStringLiteral("Not synchronised after:"), this));
  threshold_ = new QSpinBox(this);
  threshold_->setObjectName(QStringLiteral("threshold"));
  // Hours from 1 to kMaxSyncThresholdHours. A clock older than this many hours without
  // synchronising counts as not synchronised in the model.
  threshold_->setRange(1, kMaxSyncThresholdHours);
  threshold_->setSuffix(QStringLiteral(" h"));
  // ConnectControls runs after BuildControls, so this setValue fires no StoreThreshold and writes
  // nothing back to the settings file at start-up.
  threshold_->setValue(model_->ThresholdHours());
  top->addWidget(threshold_);
  refreshButton_ = new QPushButton(QStringLiteral("Refresh"), this);
  refreshButton_->setObjectName(QStringLiteral("refresh"));
  top->addWidget(refreshButton_);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("cancel"));
  cancelButton_->setEnabled(false);
  top->addWidget(cancelButton_);
  layout->addLayout(top);

  auto* progressLine = new QHBoxLayout;
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setVisible(false);
  progressLine->addWidget(progress_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  progressLine->addWidget(status_, 2);
  layout->addLayout(progressLine);

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("clocks"));
  table_->setModel(proxy_);
  table_->setSortingEnabled(true);
  // The table starts sorted by address. Sorting happens in the proxy, so view rows and model rows
  // differ from here on.
  table_->sortByColumn(SiteTableModel::kAddress, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(false);
  table_->verticalHeader()->setVisible(false);
  // The row height is the font height plus 6 pixels, set once instead of measured per row.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  // Columns fit what the visible rows hold: measuring a thousand rows would
  // hold the window up.
  table_->horizontalHeader()->setResizeContentsPrecision(0);
  table_->setWordWrap(false);
  layout->addWidget(table_, 1);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("summary"));
  layout->addWidget(summary_);

  auto* actions = new QHBoxLayout;
  applyButton_ = new QPushButton(QStringLiteral("Apply section…"), this);
  applyButton_->setObjectName(QStringLiteral("applySection"));
  upgradeButton_ = new QPushButton(QStringLiteral("Upgrade firmware…"), this);
  upgradeButton_->setObjectName(QStringLiteral("upgradeFirmware"));
  backUpButton_ = new QPushButton(QStringLiteral("Back up…"), this);
  backUpButton_->setObjectName(QStringLiteral("backUp"));
  restoreButton_ = new QPushButton(QStringLiteral("Restore…"), this);
  restoreButton_->setObjectName(QStringLiteral("restore"));
  exportButton_ = new QPushButton(QStringLiteral("Export CSV"), this);
  exportButton_->setObjectName(QStringLiteral("exportCsv"));
  // With auto-default off, Enter in the filter or ranges field presses none of these buttons.
  for (QPushButton* button : {applyButton_, upgradeButton_, backUpButton_, restoreButton_, exportButton_}) {
    button->setAutoDefault(false);
    actions->addWidget(button);
  }
  refreshButton_->setAutoDefault(false);
  cancelButton_->setAutoDefault(false);
  actions->addStretch(1);
  layout->addLayout(actions);
}

void SiteView::ConnectControls() {
  // A fixed-string filter on the proxy: typed text is matched literally, not as a pattern.
  connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
  connect(threshold_, &QSpinBox::valueChanged, this, &SiteView::StoreThreshold);
  connect(refreshButton_, &QPushButton::clicked, this, &SiteView::Refresh);
  connect(cancelButton_, &QPushButton::clicked, this, &SiteView::Cancel);
  connect(applyButton_, &QPushButton::clicked, this, &SiteView::AskApplySection);
  connect(upgradeButton_, &QPushButton::clicked, this, &SiteView::AskUpgrade);
  connect(backUpButton_, &QPushButton::clicked, this, &SiteView::AskBackUp);
  connect(restoreButton_, &QPushButton::clicked, this, &SiteView::AskRestore);
  connect(exportButton_, &QPushButton::clicked, this, &SiteView::AskExportCsv);
  connect(table_, &QTableView::doubleClicked, this, &SiteView::OpenRow);
  // Any change to the selection re-evaluates which action buttons are enabled. So do rows entering
  // or leaving the proxy, through the filter or a refresh.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SiteView::UpdateActions);
  connect(proxy_, &QAbstractItemModel::rowsInserted, this, &SiteView::UpdateActions);
  connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &SiteView::UpdateActions);
  connect(worker_, &SiteWorker::BusyChanged, this, &SiteView::SetBusy);
  // Every kAgeTick the model gets a new time, so ages and not-synchronised colours move on without
  // a refresh.
  clockTick_ = new QTimer(this);
  clockTick_->setInterval(kAgeTick);
  connect(clockTick_, &QTimer::timeout, this, [this] {
    model_->SetNow(Now());
    UpdateSummary();
  });
  clockTick_->start();
}

bool SiteView::Busy() const { return worker_->Busy(); }

QString SiteView::Status() const { return status_->text(); }

// Runs on BusyChanged. The host hears the state too. Refresh and the ranges field are locked while
// a task runs, and the action buttons follow through UpdateActions.
void SiteView::SetBusy(bool busy) {
  services_.host.SiteBusy(busy);
  cancelButton_->setEnabled(busy);
  refreshButton_->setEnabled(!busy);
  ranges_->setEnabled(!busy);
  progress_->setVisible(busy);
  UpdateActions();
}

void SiteView::UpdateActions() {
  // The four clock actions need an idle worker and a selection. Export needs neither a selection
  // nor filtered rows, only at least one clock in the model.
  const bool idle = !Busy();
  const bool selected = table_->selectionModel()->hasSelection();
  for (QPushButton* button : {applyButton_, upgradeButton_, backUpButton_, restoreButton_}) {
    button->setEnabled(idle && selected);
  }
  exportButton_->setEnabled(idle && model_->ClockCount() > 0);
}

void SiteView::UpdateSummary() { summary_->setText(model_->Summary()); }

void SiteView::ShowStatus(const QString& text) { status_->setText(text); }

void SiteView::StoreThreshold(int hours) {
  // The model and summary take the new threshold even if storing it fails. The failure appears
  // only in the status line.
  model_->SetThresholdHours(hours);
  UpdateSummary();
  std::string problem;
  if (!preferences_.StoreSyncThresholdHours(hours, &problem)) ShowStatus(Text(problem));
}

std::vector<std::size_t> SiteView::SelectedRows() const {
  // The rows are sorted by view row before mapping, so the result follows the table's visible
  // order but holds model rows. Every action indexes the model with these rows.
  QModelIndexList picked = table_->selectionModel()->selectedRows();
  std::sort(picked.begin(), picked.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : picked) rows.push_back(static_cast<std::size_t>(proxy_->mapToSource(index).row()));
  return rows;
}

std::vector<std::uint32_t> SiteView::AddressesOf(const std::vector<std::size_t>& rows) const {
  std::vector<std::uint32_t> ips;
  // The address comes from each clock's last reading.
  for (std::size_t row : rows) ips.push_back(model_->ClockAt(row).last.ip);
  return ips;
}

void SiteView::SelectAddresses(const std::vector<std::uint32_t>& ips) {
  // Rows hidden by the filter map to an invalid proxy index and stay unselected. ClearAndSelect
  // replaces any earlier selection.
  const std::set<std::uint32_t> wanted(ips.begin(), ips.end());
  QItemSelection selection;
  for (std::size_t row = 0; row < model_->ClockCount(); ++row) {
    if (!wanted.contains(model_->ClockAt(row).last.ip)) continue;
    const QModelIndex index = proxy_->mapFromSource(model_->index(static_cast<int>(row), 0));
    if (index.isValid()) selection.select(index, index);
  }
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

SiteContext SiteView::Context() const {
  // Each action builds its context just before Start, so the stop token is the one NextToken gives
  // at that moment.
  SiteContext context{services_.link, services_.names, services_.codePage};
  context.width = services_.width;
  context.transfers = services_.transfers;
  context.stop = worker_->NextToken();
  context.tftpTimings = services_.tftpTimings;
  return context;
}

// Results reach their rows on the window's thread.
ProgressCallback SiteView::ResultProgress(const std::vector<std::size_t>& rows) {
  // progress.target indexes the task's own target list, and `rows` maps it to a model row. The
  // vector is captured by value because the callback outlives this call. It runs on worker
  // threads, so it only queues. A Waiting phase leaves the row as it was.
  return [this, rows](const Progress& progress) {
    const std::size_t row = rows.at(progress.target);
    switch (progress.phase) {
      case Phase::Reading:
        return QueueResult(row, QStringLiteral("reading…"));
      case Phase::Writing:
        return QueueResult(row, QStringLiteral("writing…"));
      case Phase::Waiting:
        return;
      case Phase::Transferring:
        return QueueResult(row, QStringLiteral("uploading %1 %").arg(progress.percent));
      case Phase::Done:
        return QueueResult(row, Text(OutcomeLine(*progress.outcome)), ToneOf(*progress.outcome));
    }
  };
}

// Worker threads call this concurrently, and the lock guards the queue. Results accumulate in
// arrival order, so a later text for the same row replaces an earlier one when Flush applies them.
void SiteView::QueueResult(std::size_t row, QString text, SiteTableModel::ResultTone tone) {
  const std::lock_guard lock(queuedMutex_);
  queuedResults_.push_back({row, std::move(text), tone});
  PostFlush();
}

// Status and progress keep only the latest value. Anything queued before the next Flush is
// overwritten, which is enough for a single line and a single bar.
void SiteView::QueueStatus(QString text) {
  const std::lock_guard lock(queuedMutex_);
  queuedStatus_ = std::move(text);
  PostFlush();
}

void SiteView::QueueProgress(int value) {
  const std::lock_guard lock(queuedMutex_);
  queuedProgress_ = value;
  PostFlush();
}

// With the queue's lock held.
void SiteView::PostFlush() {
  // The flag lets at most one Flush wait at a time. Calls that arrive before it runs add to the
  // queue without posting again.
  if (flushPosted_) return;
  flushPosted_ = true;
  worker_->Post([this] { Flush(); });
}

// The queue is swapped out under the lock and applied outside it, so worker threads are never held
// while the model updates. The flag is cleared inside the lock, so anything queued after the swap
// posts a fresh Flush and nothing is stranded.
void SiteView::Flush() {
  std::vector<QueuedResult> results;
  std::optional<QString> status;
  std::optional<int> progress;
  {
    const std::lock_guard lock(queuedMutex_);
    results.swap(queuedResults_);
    status.swap(queuedStatus_);
    progress.swap(queuedProgress_);
    flushPosted_ = false;
  }
  for (const QueuedResult& result : results) model_->SetResult(result.row, result.text, result.tone);
  if (status) ShowStatus(*status);
  if (progress) progress_->setValue(*progress);
}

bool SiteView::AskConfirmation(const QString& title, const QString& details) {
  // When confirm_ is set it answers in place of the dialog.
  if (confirm_) return confirm_(title, details);
  return ShowConfirmation(this, title, details);
}

// A refusal shows in the status line and also goes to the notifier.
void SiteView::Refuse(const std::string& message) {
  ShowStatus(Text(message));
  services_.notifier.ShowMessage(message);
}

// Does nothing while idle. The worker's completion function still runs and reports what happened.
void SiteView::Cancel() {
  if (!Busy()) return;
  worker_->Stop();
  ShowStatus(QStringLiteral("Cancelling: exchanges under way end, no new one starts…"));
}

void SiteView::Refresh() {
  if (Busy()) return;
  // The ranges are parsed before anything starts. Any parse problem or "all" refuses the refresh
  // and leaves the table as it is.
  const std::string rangesText = ranges_->text().trimmed().toStdString();
  std::vector<std::uint32_t> sweep;
  if (!rangesText.empty()) {
    const auto parsed = ParseTargets(rangesText);
    if (const auto* bad = std::get_if<std::string>(&parsed)) return Refuse("Ranges: " + *bad);
    if (std::get<Targets>(parsed).all)
      return Refuse("Ranges: \"all\" is the broadcast search, which every refresh runs");
    sweep = std::get<Targets>(parsed).addresses;
  }
  std::string problem;
  // The ranges are stored only when they differ from the saved ones. A failure to store does not
  // stop the refresh; it is named in the success message.
  const bool stored = rangesText == preferences_.Ranges() || preferences_.StoreRanges(rangesText, &problem);
  // The work and completion functions share this result through the pointer. The work fills it,
  // and the completion reads it on the window's thread.
  auto refresh = std::make_shared<SiteRefresh>();
  const SiteContext context = Context();
  // A range of 0 to 0 turns the bar into a busy indicator, since the number of clocks is unknown.
  progress_->setRange(0, 0);
  ShowStatus(QStringLiteral("Searching…"));
  worker_->Start(
      [this, context, sweep, refresh] {
        // The roster changes only once the refresh has ended.
        *refresh = RefreshSite(
            context, SweepOf(sweep),
            [this](std::size_t found) { QueueStatus(QStringLiteral("Searching… %1 found").arg(Clocks(found))); },
            [this](const ClockReading& reading) { return roster_.ConfirmedAt(reading); });
      },
      [this, refresh, stored, problem] {
        // Only a complete refresh replaces the roster and the model. A cancelled one keeps the
        // last complete table, so a partial search never looks like the site.
        if (refresh->complete) {
          const std::int64_t now = Now();
          // Measured before Update: the columns are fitted from scratch only when the table was
          // empty.
          const bool first = model_->ClockCount() == 0;
          roster_.Update(refresh->heard, now);
          model_->SetRoster(roster_, now);
          FitSiteColumns(*table_, first);
          // More clocks answered the search than it keeps: the rest are in
          // no row, and the operator must know the table is not the site.
          const QString cut = refresh->clocksLeftOut == 0
                                  ? QString()
                                  : QStringLiteral(" %1 more answered than one search keeps; they were left out.")
                                        .arg(refresh->clocksLeftOut);
          ShowStatus(QStringLiteral("Refreshed: %1 answered.").arg(Clocks(refresh->heard.size())) + cut +
                     (stored ? QString() : QStringLiteral(" The ranges were not kept: ") + Text(problem)));
        } else {
          ShowStatus(QStringLiteral("Refresh cancelled: the table shows the last complete refresh."));
        }
        // The host is told in both branches, cancelled or not.
        services_.host.ClocksReplaced();
        UpdateSummary();
        UpdateActions();
      });
}

void SiteView::ApplySection(Section section, const SectionSource& source) {
  std::vector<std::size_t> rows = SelectedRows();
  if (Busy() || rows.empty()) return;
  // Sections that cannot be written are refused before any file is read or exchange is made.
  if (!SectionWritable(section)) return Refuse(std::string(SectionName(section)) + " cannot be written");
  if (source.clock) return ApplyFromClock(section, *source.clock, std::move(rows));
  const auto loaded = LoadClockSettings(source.file);
  if (const auto* problems = std::get_if<std::string>(&loaded)) return Refuse(FirstLine(*problems));
  const Json& clock = std::get<Json>(loaded);
  const std::string name(SectionName(section));
  if (!clock.contains(name)) return Refuse(source.file.string() + ": holds no \"" + name + "\" section");
  // Only the chosen section is copied out of the file, so nothing else the file holds reaches the
  // clocks.
  Json settings = Json::object();
  settings[name] = clock[name];
  // The address check applies only when several clocks are selected. A single clock may take its
  // own addressing from a file.
  if (rows.size() > 1) {
    if (const auto problem = OwnAddressProblem(settings, source.file.string())) return Refuse(*problem);
  }
  const std::size_t count = rows.size();
  // Every row gets an identical copy, so PlanThenWrite checks the settings only once.
  PlanThenWrite(std::move(rows), std::vector<Json>(count, settings),
                QStringLiteral("Apply the %1 section").arg(Text(name)));
}

void SiteView::ApplyFromClock(Section section, std::uint32_t source, std::vector<std::size_t> rows) {
  auto fields = std::make_shared<std::optional<Json>>();
  const SiteContext context = Context();
  progress_->setRange(0, 0);
  ShowStatus(
      QStringLiteral("Reading %1 from %2…").arg(Text(std::string(SectionName(section))), Text(FormatIpv4(source))));
  worker_->Start(
      [context, section, source, fields] {
        SectionWriter writer(context.link, context.codePage);
        // A search for the source clock runs only when the link has no snapshot of it yet.
        const bool known = context.link.Snapshot(source).has_value() || writer.SearchOne(source);
        if (!known || !writer.ReadSection(source, section)) return;
        // The snapshot is read only after ReadSection succeeded, which is why it can be
        // dereferenced here.
        Json read = SectionToJson(*context.link.Snapshot(source), section, context.codePage);
        // Addressing belongs to each clock: another clock's address, mask or
        // gateway would cut the targets off.
        if (section == Section::Basic) {
          for (const char* key : kOwnAddressKeys) read.erase(key);
        }
        *fields = std::move(read);
      },
      [this, section, source, fields, rows = std::move(rows)]() mutable {
        // Stopping is tested first, so a cancelled read is not reported as a clock that did not
        // answer.
        if (worker_->Stopping()) return ShowStatus(QStringLiteral("Cancelled; nothing was sent."));
        // `fields` stays empty on any failure of the work: not found, or the section unreadable.
        if (!*fields) return Refuse(NoResponseMessage(source));
        Json settings = Json::object();
        settings[std::string(SectionName(section))] = std::move(**fields);
        const std::size_t count = rows.size();
        // For the basic section the addressing keys were removed from the read fields, and the
        // confirmation says so above the list of changes.
        const QString promise = section == Section::Basic
                                    ? QStringLiteral(
                                          "Each clock keeps its own addressing: its mode, address, mask, "
                                          "gateway and DNS server stay as they are.\n\n")
                                    : QString();
        PlanThenWrite(std::move(rows), std::vector<Json>(count, settings),
                      QStringLiteral("Apply the %1 section").arg(Text(std::string(SectionName(section)))), false,
                      promise);
      });
}

void SiteView::PlanThenWrite(std::vector<std::size_t> rows, std::vector<Json> settings, const QString& verb,
                             bool restore, const QString& promise) {
  auto rowSettings = std::make_shared<RowSettings>();
  for (Json& clock : settings) {
    // Only a clock equal to the one just before it reuses that one's CheckClock result. Applying
    // one section to 50 clocks checks it once; a restore with 50 different clocks checks 50 times.
    const bool same = !rowSettings->clocks.empty() && rowSettings->clocks.back() == clock;
    rowSettings->checked.push_back(same ? rowSettings->checked.back()
                                        : std::make_shared<const CheckedClock>(CheckClock(clock)));
    rowSettings->clocks.push_back(std::move(clock));
  }
  // The targets hold raw pointers into these CheckedClocks. Both completion functions here, and
  // WriteConfirmed's, keep the shared pointer so the pointers stay valid until the writes end.
  std::shared_ptr<const RowSettings> shared = std::move(rowSettings);
  auto plans = std::make_shared<std::vector<ClockPlan>>();
  std::vector<WriteTarget> targets;
  for (std::size_t i = 0; i < rows.size(); ++i) targets.push_back(TargetOf(rows[i], *shared, i, restore));
  // Old results are cleared so no row shows the previous action's text while it is read.
  for (std::size_t row : rows) model_->SetResult(row, QString());
  const SiteContext context = Context();
  progress_->setRange(0, 0);
  ShowStatus(QStringLiteral("%1: reading %2…").arg(verb, Clocks(rows.size())));
  worker_->Start(
      [context, targets, plans, progress = ResultProgress(rows)] { *plans = PlanSite(context, targets, progress); },
      [this, rows, shared, plans, verb, restore, promise] {
        if (worker_->Stopping()) {
          // A cancel during planning has written nothing, and every row says so.
          for (std::size_t row : rows) model_->SetResult(row, QString::fromLatin1(kNothingSent));
          return ShowStatus(QStringLiteral("Cancelled; nothing was written."));
        }
        std::vector<const SiteClock*> clocks;
        for (std::size_t row : rows) clocks.push_back(&model_->ClockAt(row));
        std::size_t changing = 0;
        const QString details = promise + PlanDetails(clocks, *plans, changing);
        // With nothing to change, no dialog appears. Declining and "nothing to change" both leave
        // every row with a final text.
        if (changing == 0 || !AskConfirmation(verb, details)) {
          for (std::size_t i = 0; i < rows.size(); ++i) {
            const ClockPlan& plan = (*plans)[i];
            // An unreadable clock shows why it could not be read, in the Failed tone. A readable
            // one shows "no change" or "nothing sent", plus any sections its saved file lacked.
            const QString result = !plan.Writable() ? Text(OutcomeLine(plan.outcome))
                                   : changing == 0  ? QString::fromLatin1(kNoChange)
                                                    : QString::fromLatin1(kNothingSent);
            model_->SetResult(rows[i], plan.Writable() ? WithNotSaved(result, plan) : result,
                              plan.Writable() ? Tone::None : Tone::Failed);
          }
          return ShowStatus(changing == 0 ? QStringLiteral("%1: nothing to change.").arg(verb)
                                          : QStringLiteral("%1: cancelled; nothing was written.").arg(verb));
        }
        WriteConfirmed(rows, shared, restore, *plans);
      });
}

// `i` indexes the row settings and `row` the model. The two differ because the settings are
// parallel to `rows`, not to the table. Missing sections are listed only for a restore.
WriteTarget SiteView::TargetOf(std::size_t row, const RowSettings& settings, std::size_t i, bool restore) const {
  WriteTarget target;
  target.ip = model_->ClockAt(row).last.ip;
  target.checked = settings.checked[i].get();
  if (restore) target.notSaved = SectionsNotSaved(settings.clocks[i]);
  return target;
}

void SiteView::WriteConfirmed(const std::vector<std::size_t>& rows, const std::shared_ptr<const RowSettings>& shared,
                              bool restore, const std::vector<ClockPlan>& plans) {
  // The rows are split again with the same tests PlanDetails used, so the clocks written are
  // exactly those the confirmation counted as changing, and at least one is written.
  std::vector<std::size_t> writeRows;
  std::vector<WriteTarget> targets;
  std::size_t leftOut = 0;
  std::size_t unchanged = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ClockPlan& plan = plans[i];
    if (!plan.Writable()) {
      ++leftOut;
      model_->SetResult(rows[i], Text(OutcomeLine(plan.outcome)), Tone::Failed);
    } else if (!plan.Changes()) {
      ++unchanged;
      // The tone comes from the plan's outcome, so an unchanged clock that had a failing step
      // still shows as failed.
      model_->SetResult(rows[i], WithNotSaved(QString::fromLatin1(kNoChange), plan), ToneOf(plan.outcome));
    } else {
      // writeRows stays parallel to targets, so ResultProgress maps each write target's index to
      // its row.
      writeRows.push_back(rows[i]);
      targets.push_back(TargetOf(rows[i], *shared, i, restore));
    }
  }
  auto outcomes = std::make_shared<std::vector<ClockOutcome>>();
  const SiteContext context = Context();
  // The bar counts finished clocks: it moves one step at each Done phase, up to the number of
  // targets.
  progress_->setRange(0, static_cast<int>(targets.size()));
  progress_->setValue(0);
  ShowStatus(QStringLiteral("Writing to %1…").arg(Clocks(targets.size())));
  ProgressCallback results = ResultProgress(writeRows);
  worker_->Start(
      [this, context, targets, outcomes, results] {
        // Several worker threads finish clocks at once, so the count is atomic. It is captured by
        // reference and lives until WriteSite returns.
        std::atomic<int> done{0};
        *outcomes = WriteSite(context, targets, [&](const Progress& progress) {
          results(progress);
          if (progress.phase == Phase::Done) QueueProgress(++done);
        });
      },
      [this, outcomes, shared, leftOut, unchanged] {
        // Only written clocks are counted here. Rows left out or unchanged are added to the status
        // separately.
        const auto ok =
            static_cast<std::size_t>(std::ranges::count_if(*outcomes, [](const ClockOutcome& o) { return o.Ok(); }));
        QString status =
            QStringLiteral("Written: %1 succeeded, %2 did not.").arg(Clocks(ok)).arg(outcomes->size() - ok);
        if (leftOut > 0) status += QStringLiteral(" Left out: %1 that could not be read.").arg(Clocks(leftOut));
        if (unchanged > 0) status += QStringLiteral(" Unchanged: %1.").arg(Clocks(unchanged));
        ShowStatus(status);
      });
}

void SiteView::UpgradeFirmware(const std::filesystem::path& firmware) {
  const std::vector<std::size_t> rows = SelectedRows();
  if (Busy() || rows.empty()) return;
  const std::string path = firmware.string();
  std::vector<FirmwareTarget> clocks;
  QString list;
  for (std::size_t row : rows) {
    const SiteClock& clock = model_->ClockAt(row);
    clocks.push_back({clock.last.ip, clock.last.newPlatform});
    list += ClockLine(clock) + QLatin1Char('\n');
  }
  // The firmware is checked against every selected clock before the dialog. The first refusal
  // stops the whole upgrade, and it names that clock's address.
  if (const std::optional<UpgradeRefusal> refusal = RefuseFirmware(clocks, path, services_.codePage)) {
    return Refuse(FormatIpv4(refusal->ip) + ": " + refusal->message);
  }
  if (!AskConfirmation(QStringLiteral("Upgrade firmware"),
                       QStringLiteral("%1 will get %2:\n\n").arg(Clocks(rows.size()), Text(path)) + list)) {
    return;
  }
  // "waiting" is set only after the operator confirmed, so declining leaves each row's old result.
  for (std::size_t row : rows) model_->SetResult(row, QStringLiteral("waiting"));
  auto outcomes = std::make_shared<std::vector<ClockOutcome>>();
  const SiteContext context = Context();
  progress_->setRange(0, 0);
  ShowStatus(QStringLiteral("Upgrading %1…").arg(Clocks(rows.size())));
  worker_->Start([context, path, outcomes, ips = AddressesOf(rows),
                  progress = ResultProgress(rows)] { *outcomes = UpgradeSite(context, ips, path, progress); },
                 [this, outcomes] {
                   const auto ok = std::ranges::count_if(*outcomes, [](const ClockOutcome& o) { return o.Ok(); });
                   ShowStatus(QStringLiteral("Upgraded: %1 succeeded, %2 did not.")
                                  .arg(Clocks(static_cast<std::size_t>(ok)))
                                  .arg(static_cast<qsizetype>(outcomes->size()) - ok));
                 });
}

void SiteView::BackUp(const std::filesystem::path& file) {
  const std::vector<std::size_t> rows = SelectedRows();
  if (Busy() || rows.empty()) return;
  auto backup = std::make_shared<SiteBackup>();
  const SiteContext context = Context();
  progress_->setRange(0, 0);
  ShowStatus(QStringLiteral("Reading %1…").arg(Clocks(rows.size())));
  worker_->Start([context, backup, ips = AddressesOf(rows),
                  progress = ResultProgress(rows)] { *backup = BackUpSite(context, ips, progress); },
                 [this, backup, rows, file] {
                   // A cut-short backup would pass for the whole site later.
                   if (worker_->Stopping()) {
                     // backup->outcomes is indexed parallel to rows. Clocks that were read are
                     // marked not saved, and clocks that failed keep their own failure text.
                     for (std::size_t i = 0; i < rows.size(); ++i) {
                       if (backup->outcomes[i].Ok())
                         model_->SetResult(rows[i], QStringLiteral("not saved: cancelled"), Tone::Failed);
                     }
                     return ShowStatus(QStringLiteral("Back up cancelled; no file was written."));
                   }
                   Json clocks = Json::array();
                   // Only the clocks that were read go into the document.
                   for (std::optional<Json>& clock : backup->clocks) {
                     if (clock) clocks.push_back(std::move(*clock));
                   }
                   const std::string text =
                       SiteDocument(std::move(clocks)).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
                   if (!WriteWhole(file, text)) {
                     // A clock read but not on disk was not saved.
                     for (std::size_t i = 0; i < rows.size(); ++i) {
                       // The same marking as after a cancel: the file never reached disk, so
                       // clocks that were read were not saved either.
                       if (backup->outcomes[i].Ok())
                         model_->SetResult(rows[i], QStringLiteral("not saved"), Tone::Failed);
                     }
                     return Refuse(file.string() + ": cannot be written; nothing was saved");
                   }
                   // "Saved 3 clocks of 4" counts the clocks with an Ok outcome against the
                   // selected rows.
                   const auto saved =
                       std::ranges::count_if(backup->outcomes, [](const ClockOutcome& o) { return o.Ok(); });
                   ShowStatus(QStringLiteral("Saved %1 of %2 to %3.")
                                  .arg(Clocks(static_cast<std::size_t>(saved)))
                                  .arg(rows.size())
                                  .arg(Text(file.string())));
                 });
}

void SiteView::Restore(const std::filesystem::path& file) {
  std::vector<std::size_t> rows = SelectedRows();
  if (Busy() || rows.empty()) return;
  const auto loaded = LoadSiteFile(file);
  if (const auto* problems = std::get_if<std::string>(&loaded)) return Refuse(FirstLine(*problems));
  const Json& site = std::get<Json>(loaded);
  std::vector<std::size_t> found;
  std::vector<Json> settings;
  std::size_t inFile = 0;
  for (std::size_t row : rows) {
    const SiteClock& rowClock = model_->ClockAt(row);
    const ClockReading& clock = rowClock.last;
    // A saved clock matches on serial and on MAC, normalised before comparison. The file's address
    // plays no part in finding it.
    const auto saved = std::ranges::find_if(site["clocks"], [&](const Json& c) {
      return c.value("serial", "") == clock.serial && NormalMac(c.value("mac", "")) == clock.mac;
    });
    if (saved == site["clocks"].end()) {
      // A clock absent from the file gets its own result and is skipped. The others carry on.
      model_->SetResult(row, Text(OutcomeText(ClockStep(Status::NotInFile), clock.ip)), Tone::Failed);
      continue;
    }
    ++inFile;
    // Which of two clocks answering as one the file means cannot be known.
    SavedClockMatch match;
    // A row answered at a second address makes RestoreRefusal refuse it. Otherwise the clock's one
    // address is checked against the saved one.
    if (rowClock.alsoAt) {
      match.refusal = SeveralClocksRefusal(clock.serial, clock.mac, {clock.ip, *rowClock.alsoAt});
    } else {
      match.ip = clock.ip;
    }
    if (const std::optional<Step> refusal = RestoreRefusal(*saved, match)) {
      model_->SetResult(row, Text(OutcomeText(*refusal, clock.ip)), Tone::Failed);
      continue;
    }
    found.push_back(row);
    settings.push_back(*saved);
  }
  // inFile tells "the file is the wrong file" apart from "every clock in it was refused", and each
  // case gets its own message.
  if (inFile == 0) return Refuse(file.string() + ": holds none of the selected clocks; nothing was sent");
  if (found.empty())
    return ShowStatus(QStringLiteral("Restore: none of the selected clocks can be restored; nothing was sent."));
  // restore is true, so each target names the sections its saved clock lacks.
  PlanThenWrite(std::move(found), std::move(settings), QStringLiteral("Restore"), true);
}

bool SiteView::ExportCsv(const std::filesystem::path& file) {
  // The CSV comes from the proxy, so the export keeps the filter and sort the table shows.
  if (!WriteWhole(file, CsvOfView(*proxy_).toStdString())) {
    Refuse(file.string() + ": cannot be written");
    return false;
  }
  ShowStatus(QStringLiteral("Exported %1 to %2.")
                 .arg(Clocks(static_cast<std::size_t>(proxy_->rowCount())), Text(file.string())));
  return true;
}

void SiteView::AskApplySection() {
  std::vector<const SiteClock*> answered;
  // Silent clocks are not offered as a source for the section.
  for (std::size_t row = 0; row < model_->ClockCount(); ++row) {
    if (!model_->ClockAt(row).silent) answered.push_back(&model_->ClockAt(row));
  }
  const std::vector<std::size_t> rows = SelectedRows();
  // The first selected clock in view order is passed to the chooser as its default source.
  const std::optional<std::uint32_t> first =
      rows.empty() ? std::nullopt : std::optional<std::uint32_t>(model_->ClockAt(rows.front()).last.ip);
  SectionChooser chooser(answered, first, this);
  if (chooser.exec() != QDialog::Accepted) return;
  ApplySection(chooser.ChosenSection(), chooser.Source());
}

void SiteView::AskUpgrade() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Upgrade firmware"), QString(),
                                                    QStringLiteral("Firmware (*.bin *.hex *.tar);;All files (*)"));
  // An empty path means the dialog was cancelled.
  if (!path.isEmpty()) UpgradeFirmware(path.toStdString());
}

void SiteView::AskBackUp() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Back up"), QStringLiteral("site.json"),
                                                    QStringLiteral("Site file (*.json)"));
  if (!path.isEmpty()) BackUp(path.toStdString());
}

void SiteView::AskRestore() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Restore"), QString(), QStringLiteral("Site file (*.json)"));
  if (!path.isEmpty()) Restore(path.toStdString());
}

void SiteView::AskExportCsv() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QStringLiteral("clocks.csv"),
                                                    QStringLiteral("CSV (*.csv)"));
  if (!path.isEmpty()) ExportCsv(path.toStdString());
}

void SiteView::OpenRow(const QModelIndex& index) {
  if (!index.isValid()) return;
  const SiteClock& clock = model_->ClockAt(static_cast<std::size_t>(proxy_->mapToSource(index).row()));
  // The row is resolved before the busy test, but nothing is selected in the main window while a
  // task runs.
  if (Busy()) return ShowStatus(QStringLiteral("The main window waits until the action ends."));
  if (!services_.host.SelectClock(clock.last.ip)) {
    ShowStatus(QStringLiteral("%1 is not in the main window's list; refresh, or search there.")
                   .arg(Text(FormatIpv4(clock.last.ip))));
  }
}

void SiteView::closeEvent(QCloseEvent* event) {
  // While busy, closing needs confirmation. Declining ignores the event and the window stays open.
  if (Busy()) {
    const bool stop = AskConfirmation(
        QStringLiteral("Close the site view"),
        QStringLiteral("An action is running. Cancel it and close? Exchanges under way end first; no new one starts, "
                       "and each clock's result stays true."));
    if (!stop) {
      event->ignore();
      return;
    }
    Cancel();
    // The task ends before the dialog closes, so no queued result or completion function reaches a
    // closed window.
    worker_->Finish();
  }
  QDialog::closeEvent(event);
}

void SiteView::reject() {
  // Escape closes as the window's close button does.
  if (Busy()) {
    // Going through close() gives a busy Escape the same confirmation, cancel and wait as
    // closeEvent.
    close();
    return;
  }
  QDialog::reject();
}

}  // namespace marindo
