/*
 * Gives every settings page the shared handling of Enter and Escape and one way to report a
 * refused field through the notifier. FrameOrReport unwraps an Encoded result: a Refused is shown
 * as its text and yields nothing, and anything else is taken as a ClockFrame.
 */
#include "widgets/SettingsPage.h"

#include <QKeyEvent>
#include <string>
#include <utility>
#include <variant>

#include "widgets/PageControls.h"

namespace marindo {

SettingsPage::SettingsPage(Notifier& notifier, QWidget* parent) : QWidget(parent), notifier_(notifier) {}

void SettingsPage::keyPressEvent(QKeyEvent* event) {
  if (!SwallowDialogKey(event)) QWidget::keyPressEvent(event);
}

void SettingsPage::ReportFieldError(std::string_view message) { notifier_.ShowMessage(std::string(message)); }

std::optional<ClockFrame> SettingsPage::FrameOrReport(Encoded encoded) {
  if (const auto* refused = std::get_if<Refused>(&encoded)) {
    ReportFieldError(RefusalText(*refused));
    return std::nullopt;
  }
  return std::get<ClockFrame>(std::move(encoded));
}

}  // namespace marindo
