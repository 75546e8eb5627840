/*
 * Builds an IPv4 address field from four borderless line edits separated by dot labels inside a
 * sunken frame, and converts between them and one host-order address. Each octet's validator
 * accepts at most three digits. A value above 255 becomes 255 when editing finishes, when a third
 * digit is typed at the end, or when a dot or space moves on. The frame filters its octets' key
 * presses to move focus between them, and each user edit emits addressEdited.
 */
#include "widgets/Ipv4Edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

namespace marindo {
namespace {

// The largest value an octet reads as or is clamped to.
constexpr int kMaxOctet = 255;
// Matches the validator's three-digit limit; a full octet with the cursor at its end moves focus
// on.
constexpr int kOctetDigits = 3;

}  // namespace

Ipv4Edit::Ipv4Edit(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  // The Base role with auto-fill paints the gaps around the borderless octets and dots like the
  // background of one line edit.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(0);
  // Dots go only between octets, so the row is octet, dot, octet, and so on: three dots for four
  // octets.
  for (int i = 0; i < kOctets; ++i) {
    if (i > 0) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      layout->addWidget(dot);
    }
    octets_[static_cast<std::size_t>(i)] = MakeOctet();
    layout->addWidget(octets_[static_cast<std::size_t>(i)]);
    connect(octets_[static_cast<std::size_t>(i)], &QLineEdit::textEdited, this, [this, i] { OnOctetTextEdited(i); });
    // Fires on Return or when focus leaves, so an octet typed as 300 and then left shows 255.
    connect(octets_[static_cast<std::size_t>(i)], &QLineEdit::editingFinished, this,
            [this, i] { ClampOctet(octets_[static_cast<std::size_t>(i)]); });
  }
  // Focus given to the frame, by Tab or setFocus, lands in the first octet.
  setFocusProxy(octets_[0]);
}

QLineEdit* Ipv4Edit::MakeOctet() {
  auto* octet = new QLineEdit(this);
  octet->setFrame(false);
  octet->setAlignment(Qt::AlignCenter);
  octet->setMaxLength(kOctetDigits);
  // Digits only, up to three, and also the empty text that makes the blank state possible.
  octet->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), octet));
  // Room for four digit widths keeps three digits from being clipped when the frame is narrow.
  octet->setMinimumWidth(octet->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
  // The frame sees each octet's key presses first, in eventFilter.
  octet->installEventFilter(this);
  return octet;
}

// at() throws std::out_of_range for an index outside 0 to 3.
QLineEdit* Ipv4Edit::Octet(int index) const { return octets_.at(static_cast<std::size_t>(index)); }

std::uint32_t Ipv4Edit::OctetValue(const QLineEdit* octet) {
  const int value = octet->text().toInt();  // empty text gives 0
  // Unclamped text such as 999 still reads as 255.
  return static_cast<std::uint32_t>(std::min(value, kMaxOctet));
}

std::uint32_t Ipv4Edit::Address() const {
  std::uint32_t address = 0;
  // Each octet shifts the earlier ones up a byte, so the first field ends in the top byte: 192,
  // 168, 1, 20 gives 0xC0A80114.
  for (const QLineEdit* octet : octets_) address = (address << 8) | OctetValue(octet);
  return address;
}

bool Ipv4Edit::IsBlank() const {
  return std::all_of(octets_.begin(), octets_.end(), [](const QLineEdit* octet) { return octet->text().isEmpty(); });
}

bool Ipv4Edit::IsPartial() const {
  const auto empty =
      std::count_if(octets_.begin(), octets_.end(), [](const QLineEdit* octet) { return octet->text().isEmpty(); });
  // Partial means one to three empty octets; four empty is blank, and none empty is a whole
  // address.
  return empty > 0 && empty < kOctets;
}

void Ipv4Edit::SetAddress(std::uint32_t hostOrder) {
  for (int i = 0; i < kOctets; ++i) {
    const auto shift = static_cast<unsigned>(8 * (kOctets - 1 - i));
    octets_[static_cast<std::size_t>(i)]->setText(QString::number((hostOrder >> shift) & 0xFFu));
  }
}

// Returns to the blank state. Qt does not emit textEdited for programmatic changes, so
// addressEdited is not raised.
void Ipv4Edit::ClearAddress() {
  for (QLineEdit* octet : octets_) octet->clear();
}

// -1 for any object that is not one of the octets, which makes eventFilter pass its events on
// untouched.
int Ipv4Edit::IndexOf(const QObject* octet) const {
  for (int i = 0; i < kOctets; ++i) {
    if (octets_[static_cast<std::size_t>(i)] == octet) return i;
  }
  return -1;
}

void Ipv4Edit::ClampOctet(QLineEdit* octet) {
  // Empty text stays empty, so clamping never turns a blank octet into a value.
  if (!octet->text().isEmpty() && octet->text().toInt() > kMaxOctet) octet->setText(QString::number(kMaxOctet));
}

void Ipv4Edit::FocusOctet(int index, bool atStart) {
  // An index past the last octet or before the first is ignored, so moving on from either end does
  // nothing.
  if (index < 0 || index >= kOctets) return;
  QLineEdit* octet = octets_[static_cast<std::size_t>(index)];
  octet->setFocus(Qt::OtherFocusReason);
  // Selecting all lets the next keystroke replace the octet; moving back instead puts the cursor
  // at the end without a selection, so Backspace goes on deleting there.
  if (atStart) {
    octet->selectAll();
  } else {
    octet->end(false);
  }
}

void Ipv4Edit::OnOctetTextEdited(int index) {
  QLineEdit* octet = octets_[static_cast<std::size_t>(index)];
  // Both conditions are needed: typing 2 between the digits of 13 gives 123 with the cursor at 2,
  // so focus stays put.
  if (octet->text().size() == kOctetDigits && octet->cursorPosition() == kOctetDigits) {
    ClampOctet(octet);
    FocusOctet(index + 1, true);
  }
  emit addressEdited();
}

// Moves between the octets the way the operator expects of an address field.
bool Ipv4Edit::eventFilter(QObject* watched, QEvent* event) {
  const int index = IndexOf(watched);
  // Events of objects that are not octets, and events other than key presses, go straight to the
  // base filter.
  if (index < 0 || event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const QLineEdit* octet = octets_[static_cast<std::size_t>(index)];
  // With a selection the cursor counts as neither at the start nor at the end, so arrows and
  // Backspace act on the selection first.
  const bool atStart = octet->cursorPosition() == 0 && !octet->hasSelectedText();
  const bool atEnd = octet->cursorPosition() == octet->text().size() && !octet->hasSelectedText();
  switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
      // In an empty octet or over a selection the key is swallowed without moving, so a stray dot
      // cannot skip an octet. The key is never inserted as text.
      if (!octet->text().isEmpty() && !octet->hasSelectedText()) {
        ClampOctet(octets_[static_cast<std::size_t>(index)]);
        FocusOctet(index + 1, true);
      }
      return true;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
      // Backspace at position 0 moves to the previous octet's end without deleting anything;
      // anywhere else it deletes as usual.
      if (atStart && index > 0) {
        FocusOctet(index - 1, false);
        return true;
      }
      break;
    case Qt::Key_Right:
      if (atEnd && index + 1 < kOctets) {
        FocusOctet(index + 1, true);
        return true;
      }
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace marindo
