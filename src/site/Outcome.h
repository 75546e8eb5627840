#pragma once

// What became of an operation at one clock, as values: a status per section
// (or for the clock as a whole) and its detail. The command line, the site
// view and the exporter decide from the status alone whether it went well;
// the operator's words for it are made in one place, OutcomeText.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/SectionModels.h"

namespace marindo {

enum class Status {
  Applied,         // the clock says it applied the settings (or read them back as sent)
  Refused,         // the clock says it did not
  Silent,          // the clock left a query or the modify unanswered
  Unchanged,       // a plan: the section already holds what would be written
  Planned,         // a plan: the section would change (`changes` fields)
  NotSent,         // a stop came first: nothing went to the clock for it
  NotRead,         // a stop came first: the clock was not read
  Invalid,         // the file's values cannot go to this clock (`detail` says why)
  NotSaved,        // a restore: the saved clock holds no such section
  NothingSaved,    // a restore: the saved clock holds no section at all
  NotInFile,       // a restore: the site file does not hold the clock
  Ambiguous,       // a restore: more than one clock answers as the saved one
  Missing,         // a restore: no clock answers as the saved one
  Read,            // every section asked for was read
  Saved,           // a backup: every section was read and saved
  Transferred,     // a firmware upload or a log download went through
  TransferFailed,  // it did not (`detail` says why when there is more to say)
  Unsupported,     // the clock cannot do it (`detail` says why)
};

// The name scripts see: "applied", "not-sent", "transfer-failed".
std::string_view StatusName(Status status);
// Whether the status counts as done for an exit status or a colour.
bool StatusOk(Status status);

// One section's result, or the clock's as a whole.
struct Step {
  std::optional<Section> section;  // none: the clock as a whole
  Status status = Status::NotSent;
  std::string detail;
  std::size_t changes = 0;  // Planned

  friend bool operator==(const Step&, const Step&) = default;
};

Step SectionStep(Section section, Status status, std::string detail = {});
Step ClockStep(Status status, std::string detail = {});

// One clock's outcome: who it is, and each step in order.
struct ClockOutcome {
  std::uint32_t ip = 0;
  std::string serial;
  std::vector<Step> steps;

  // Every step went well, and there was at least one.
  bool Ok() const;
  void Add(Step step) { steps.push_back(std::move(step)); }
};

// The operator's words for one step at `ip`: "Modify success!", "No response
// from 10.0.0.7!", "not sent", "3 changes", the refusal itself.
std::string OutcomeText(const Step& step, std::uint32_t ip);
// One line for a clock: the text alone when every step says the same, else
// "ntp: Modify success!; display: Modify failed!".
std::string OutcomeLine(const ClockOutcome& outcome);
// The steps named by section, with the clock-wide step, if any, without a
// name: "basic: Modify success!; ntp: not sent".
std::string StepsLine(const ClockOutcome& outcome);

}  // namespace marindo
