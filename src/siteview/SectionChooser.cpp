/*
 * Builds the "Apply section" dialog: a combo of five sections, a radio pair choosing between one
 * of the given clocks and a settings file, and an Ok button relabelled "Next…". The constructor
 * connects both radios and the path's text to UpdateOk. UpdateOk enables only the checked source's
 * input and allows Ok while that source has something to read. Once the dialog is accepted, the
 * caller reads ChosenSection and Source. Source fills either the clock or the file, depending on
 * which radio is checked.
 */
#include "siteview/SectionChooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "platform/Ipv4.h"
#include "siteview/SiteView.h"

namespace marindo {
namespace {

// The combo lists these in this order, so Basic is preselected; each item stores its Section as an
// int, which ChosenSection casts back.
constexpr std::array<std::pair<Section, const char*>, 5> kChoices{{
    {Section::Basic, "Basic (each clock keeps its own addressing)"},
    {Section::Ntp, "NTP servers"},
    {Section::Display, "Display"},
    {Section::Text, "Text"},
    {Section::Bells, "Bells"},
}};

}  // namespace

SectionChooser::SectionChooser(const std::vector<const SiteClock*>& clocks, std::optional<std::uint32_t> current,
                               QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("sectionChooser"));
  setWindowTitle(QStringLiteral("Apply section"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  section_ = new QComboBox(this);
  section_->setObjectName(QStringLiteral("section"));
  for (const auto& [section, label] : kChoices) section_->addItem(QString::fromUtf8(label), static_cast<int>(section));
  form->addRow(QStringLiteral("Section:"), section_);
  layout->addLayout(form);

  fromClock_ = new QRadioButton(QStringLiteral("From the clock"), this);
  fromClock_->setObjectName(QStringLiteral("fromClock"));
  clock_ = new QComboBox(this);
  clock_->setObjectName(QStringLiteral("sourceClock"));
  for (const SiteClock* clock : clocks) {
    // Each entry is the address and the serial two spaces apart, then the name if it is not empty;
    // the item's data is the IP that Source returns.
    QString text = QString::fromStdString(FormatIpv4(clock->last.ip) + "  " + clock->last.serial);
    if (!clock->last.name.empty()) text += QStringLiteral("  ") + QString::fromStdString(clock->last.name);
    clock_->addItem(text, QVariant::fromValue(clock->last.ip));
    // The clock whose IP equals `current` becomes the selection; with no match or no `current`,
    // the combo keeps its first entry.
    if (current && clock->last.ip == *current) clock_->setCurrentIndex(clock_->count() - 1);
  }
  fromFile_ = new QRadioButton(QStringLiteral("From a settings file"), this);
  fromFile_->setObjectName(QStringLiteral("fromFile"));
  file_ = new QLineEdit(this);
  file_->setObjectName(QStringLiteral("settingsFile"));
  auto* browse = new QPushButton(QStringLiteral("Browse…"), this);
  // Browse is not auto-default, so Enter stays with the Ok button even when Browse has focus.
  browse->setAutoDefault(false);
  auto* fileLine = new QHBoxLayout;
  fileLine->addWidget(file_, 1);
  fileLine->addWidget(browse);
  layout->addWidget(fromClock_);
  layout->addWidget(clock_);
  layout->addWidget(fromFile_);
  layout->addLayout(fileLine);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("Next…"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, &SectionChooser::Browse);
  // toggled fires for the radio turned off and for the one turned on, so either change re-runs
  // UpdateOk.
  for (QRadioButton* radio : {fromClock_, fromFile_})
    connect(radio, &QRadioButton::toggled, this, &SectionChooser::UpdateOk);
  connect(file_, &QLineEdit::textChanged, this, &SectionChooser::UpdateOk);

  (clocks.empty() ? fromFile_ : fromClock_)->setChecked(true);
  // With no clocks, the file source is preselected and the clock source cannot be picked, so Ok
  // then waits for a path.
  fromClock_->setEnabled(!clocks.empty());
  UpdateOk();
  // The width is fixed at 520 pixels; the height is what the layout asks for.
  resize(520, sizeHint().height());
}

Section SectionChooser::ChosenSection() const { return static_cast<Section>(section_->currentData().toInt()); }

SectionSource SectionChooser::Source() const {
  SectionSource source;
  if (fromClock_->isChecked()) {
    // The combo is never empty here once accepted, because UpdateOk keeps Ok disabled for the
    // clock source while the combo has no entries.
    source.clock = clock_->currentData().value<std::uint32_t>();
  } else {
    source.file = file_->text().toStdString();
  }
  return source;
}

void SectionChooser::Browse() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Settings file"), file_->text(),
                                                    QStringLiteral("Settings (*.json);;All files (*)"));
  // Cancelling the file dialog returns an empty path and leaves both the field and the chosen
  // source as they were.
  if (path.isEmpty()) return;
  file_->setText(path);
  // Picking a file also switches the source to the file; that toggle runs UpdateOk.
  fromFile_->setChecked(true);
}

void SectionChooser::UpdateOk() {
  clock_->setEnabled(fromClock_->isChecked());
  file_->setEnabled(fromFile_->isChecked());
  // Ok needs a clock in the combo, or a path that is more than whitespace; whether the file exists
  // is not checked here.
  ok_->setEnabled(fromClock_->isChecked() ? clock_->count() > 0 : !file_->text().trimmed().isEmpty());
}

}  // namespace marindo
