/*
 * Turns each Status into the name scripts see, an ok-or-not verdict and the operator's words, and
 * builds the Step values and one-line summaries that show a ClockOutcome. StatusOk is the one test
 * of success, so ClockOutcome::Ok and every front end agree. OutcomeText is the one source of
 * wording, and OutcomeLine and StepsLine are built on it.
 */
#include "site/Outcome.h"

#include <algorithm>

#include "settings/FirmwareUpgrade.h"
#include "settings/ModifyMessages.h"
#include "site/SiteFile.h"

namespace marindo {

std::string_view StatusName(Status status) {
  switch (status) {
    case Status::Applied:
      return "applied";
    case Status::Refused:
      return "refused";
    case Status::Silent:
      return "silent";
    case Status::Unchanged:
      return "unchanged";
    case Status::Planned:
      return "planned";
    case Status::NotSent:
      return "not-sent";
    case Status::NotRead:
      return "not-read";
    case Status::Invalid:
      return "invalid";
    case Status::NotSaved:
      return "not-saved";
    case Status::NothingSaved:
      return "nothing-saved";
    case Status::NotInFile:
      return "not-in-file";
    case Status::Ambiguous:
      return "ambiguous";
    case Status::Missing:
      return "missing";
    case Status::Read:
      return "read";
    case Status::Saved:
      return "saved";
    case Status::Transferred:
      return "transferred";
    case Status::TransferFailed:
      return "transfer-failed";
    case Status::Unsupported:
      return "unsupported";
  }
  // Reached only for a value outside the enumerators, since every named status returns inside the
  // switch.
  return "unknown";
}

// Six statuses count as done: the plan results Unchanged and Planned, and Applied, Read, Saved and
// Transferred; every refusal, silence, stop or restore problem does not.
bool StatusOk(Status status) {
  switch (status) {
    case Status::Applied:
    case Status::Unchanged:
    case Status::Planned:
    case Status::Read:
    case Status::Saved:
    case Status::Transferred:
      return true;
    default:
      return false;
  }
}

Step SectionStep(Section section, Status status, std::string detail) {
  Step step;
  step.section = section;
  step.status = status;
  step.detail = std::move(detail);
  return step;
}

Step ClockStep(Status status, std::string detail) {
  Step step;
  step.status = status;
  step.detail = std::move(detail);
  return step;
}

bool ClockOutcome::Ok() const {
  // An outcome with no steps is not Ok, although all_of over an empty list would be true.
  return !steps.empty() && std::ranges::all_of(steps, [](const Step& step) { return StatusOk(step.status); });
}

std::string OutcomeText(const Step& step, std::uint32_t ip) {
  switch (step.status) {
    case Status::Applied:
      return kModifySuccess;
    case Status::Refused:
      return kModifyFailed;
    case Status::Silent:
      return NoResponseMessage(ip);
    case Status::Unchanged:
      return "no change";
    case Status::Planned:
      // Planned with changes 1 gives "1 change", and with 3 gives "3 changes".
      return std::to_string(step.changes) + (step.changes == 1 ? " change" : " changes");
    case Status::NotSent:
      return "not sent";
    case Status::NotRead:
      return "not read";
    case Status::NotSaved:
      return kSectionNotSaved;
    case Status::NothingSaved:
      return kNothingSaved;
    case Status::NotInFile:
      return "not in the file; nothing sent";
    case Status::Read:
      return "ok";
    case Status::Saved:
      return "saved";
    case Status::Transferred:
      // A non-empty detail replaces the stock upgrade message for both transfer results.
      return step.detail.empty() ? std::string(kUpgradeSucceeded) : step.detail;
    case Status::TransferFailed:
      return step.detail.empty() ? std::string(kUpgradeFailed) : step.detail;
    case Status::Invalid:
    case Status::Ambiguous:
    case Status::Missing:
    case Status::Unsupported:
      // These statuses carry their whole message in detail.
      return step.detail;
  }
  return step.detail;
}

std::string OutcomeLine(const ClockOutcome& outcome) {
  const std::vector<Step>& steps = outcome.steps;
  if (steps.empty()) return {};
  const std::string first = OutcomeText(steps.front(), outcome.ip);
  // Each step is rendered and compared as text, so two Applied sections, or two Silent ones at the
  // same ip, collapse to one text without section names.
  const bool same =
      std::ranges::all_of(steps, [&](const Step& step) { return OutcomeText(step, outcome.ip) == first; });
  return same ? first : StepsLine(outcome);
}

std::string StepsLine(const ClockOutcome& outcome) {
  std::string line;
  for (const Step& step : outcome.steps) {
    if (!line.empty()) line += "; ";
    // A clock-wide step has no section, so it gets no name prefix.
    if (step.section) line += std::string(SectionName(*step.section)) + ": ";
    line += OutcomeText(step, outcome.ip);
  }
  return line;
}

}  // namespace marindo
