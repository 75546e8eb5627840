/*
 * Helpers shared by the settings pages for radio pairs, dialog keys and drop-down lists. Number
 * lists map item indexes to values through a NumberList, while name lists stand for positions 1 up
 * to their count. Both kinds are filled without a selection, so an unset value shows as nothing
 * and reads as 0.
 */
#include "widgets/PageControls.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStringList>

namespace marindo {

void CheckOnly(QRadioButton* clicked, QRadioButton* other) {
  clicked->setChecked(true);
  other->setChecked(false);
}

bool SwallowDialogKey(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return true;
    default:
      return false;
  }
}

void FillNumbers(QComboBox* list, const NumberList& numbers) {
  QStringList items;
  items.reserve(numbers.Count());
  // Item i shows ValueAt(i), so SelectNumber and SelectedNumber translate between index and value
  // through the same table.
  for (int item = 0; item < numbers.Count(); ++item) items << QString::number(numbers.ValueAt(item));
  list->addItems(items);
  // Index -1 clears the selection that addItems gave the first item.
  list->setCurrentIndex(-1);
}

void FillNames(QComboBox* list, std::span<const std::string_view> names) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(names.size()));
  for (std::string_view name : names) items << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  list->addItems(items);
  list->setCurrentIndex(-1);
}

void SelectNumber(QComboBox* list, const NumberList& numbers, std::uint8_t value) {
  // ItemOf finds no item for a value missing from the table, and -1 then shows no selection.
  list->setCurrentIndex(numbers.ItemOf(value).value_or(-1));
}

std::uint8_t SelectedNumber(const QComboBox* list, const NumberList& numbers) {
  const int item = list->currentIndex();
  // Any index outside the table, including -1, reads as 0.
  return item >= 0 && item < numbers.Count() ? numbers.ValueAt(item) : 0;
}

void SelectPosition(QComboBox* list, unsigned number) {
  // Number 3 selects index 2; 0, or any number above the count, shows no selection.
  const bool offered = number >= 1 && number <= static_cast<unsigned>(list->count());
  list->setCurrentIndex(offered ? static_cast<int>(number) - 1 : -1);
}

// No selection is index -1, which reads as 0; index 2 reads as 3.
std::uint8_t SelectedPosition(const QComboBox* list) { return static_cast<std::uint8_t>(list->currentIndex() + 1); }

}  // namespace marindo
