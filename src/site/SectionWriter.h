#pragma once

// Reading and writing whole sections of one clock's settings over the link:
// the same queries and modify frames as the windows' pages, for marindo-cli's
// apply, restore and show and for the site view's actions. Safe to use from
// many threads at once while the link runs concurrently, one clock per thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clocks/ClockNames.h"
#include "link/ClockLink.h"
#include "platform/CodePage.h"
#include "settings/SectionPlan.h"
#include "settings/SettingsJson.h"
#include "site/Outcome.h"
#include "site/SiteFile.h"

namespace marindo {

// What a dry run found a section would change, and the frame it would send.
struct PlannedSection {
  std::string section;
  std::vector<FieldChange> changes;
  std::string frame;  // hex
};

class SectionWriter {
 public:
  SectionWriter(ClockLink& link, CodePage codePage);

  // Asks the clock the section's queries (up to three tries each); false when
  // one went unanswered.
  bool ReadSection(std::uint32_t ip, Section section);
  // The unicast search, so that the record's identity is fresh; false when
  // that clock did not answer.
  bool SearchOne(std::uint32_t ip);
  // The clock's identity (IdentityJson) with each section of `sections` it
  // answered, in order: what `show` prints and `backup` saves. A clock that
  // left a section's queries unanswered is not asked the rest, which would
  // cost the whole budget again for the same answer; nor is one once `stop`
  // says so. `silentAt` learns the section the clock left unanswered, if
  // any: the sections missing before it were never asked. Nothing for an
  // address without a record.
  std::optional<Json> ReadClock(std::uint32_t ip, const std::vector<Section>& sections, const ClockNames& names,
                                const std::function<bool()>& stop = {}, std::optional<Section>* silentAt = nullptr);

  // Reads the section and writes `fields` (already checked) over it. The
  // display settings' answer carries no verdict, so they are read back and
  // compared. When `stop` says so once the section is read, the modify is
  // not sent.
  Step Write(std::uint32_t ip, const CheckedSection& checked, const std::function<bool()>& stop = {});
  Step Write(std::uint32_t ip, Section section, const Json& fields, const std::function<bool()>& stop = {});
  // Reads the section and plans its frame without sending it; `plan` gets the
  // section's changes when the outcome is Unchanged or Planned.
  Step Plan(std::uint32_t ip, const CheckedSection& checked, PlannedSection& plan);
  // Every writable section of `clock` in write order, or with `plans` their
  // plans only. After a section the clock left unanswered the rest are not
  // sent (they would cost the whole budget again); once `stop` says so, no
  // further modify goes out and each section left is "not sent".
  std::vector<Step> WriteAll(std::uint32_t ip, const CheckedClock& clock, std::vector<PlannedSection>* plans = nullptr,
                             const std::function<bool()>& stop = {});
  // The same for a clock object not yet checked.
  std::vector<Step> WriteAll(std::uint32_t ip, const Json& clock, std::vector<PlannedSection>* plans = nullptr,
                             const std::function<bool()>& stop = {});

 private:
  // The clock's section as it holds it now, and the frame that lays
  // `fields` over it.
  struct Built {
    ClockRecord record;
    ClockFrame frame;
  };
  // Reads the section and builds its frame; the outcome instead when the
  // clock is silent or the fields cannot go to it.
  std::variant<Built, Step> ReadAndBuild(std::uint32_t ip, const CheckedSection& checked);
  Step VerifyDisplay(std::uint32_t ip, const ClockFrame& sent);

  ClockLink& link_;
  CodePage codePage_;
};

}  // namespace marindo
