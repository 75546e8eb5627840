/*
 * Reads and writes one section of one clock's settings through a ClockLink and turns each result
 * into a Step. Every path queries first and only then takes the link's Snapshot, so frames are
 * laid over what the clock holds now. ReadAndBuild reads and builds, Write sends the frame and
 * maps the modify outcome, and Plan turns the same frame into field changes without sending it.
 * WriteAll runs the sections in the CheckedClock's order.
 */
#include "site/SectionWriter.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "link/CommandCodes.h"
#include "site/ClockIdentity.h"
#include "site/SiteFile.h"

namespace marindo {
namespace {

// Several problems of one section on one result line.
std::string OneLine(std::string text) {
  // Each newline becomes "; ", so "a\nb" becomes "a; b"; searching on from the replaced spot is
  // enough because "; " holds no newline.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, "; ");
  }
  return text;
}

Step Silent(Section section) { return SectionStep(section, Status::Silent); }

Step Invalid(Section section, std::string why) {
  return SectionStep(section, Status::Invalid, OneLine(std::move(why)));
}

Status StatusOf(ModifyOutcome outcome) {
  switch (outcome) {
    case ModifyOutcome::Accepted:
      return Status::Applied;
    case ModifyOutcome::Refused:
      return Status::Refused;
    // Answered carries no verdict; Write handles it before calling this, so here it falls to
    // Silent along with NoResponse.
    case ModifyOutcome::Answered:
    case ModifyOutcome::NoResponse:
      break;
  }
  return Status::Silent;
}

}  // namespace

SectionWriter::SectionWriter(ClockLink& link, CodePage codePage) : link_(link), codePage_(codePage) {}

bool SectionWriter::ReadSection(std::uint32_t ip, Section section) {
  const auto ask = [&](std::uint8_t code) {
    const std::optional<HandledFrame> reply = link_.Query(ip, code);
    return reply && reply->stored;
  };
  if (section == Section::System) {
    const std::optional<ClockRecord> record = link_.Snapshot(ip);
    if (!record) return false;
    // Only new-platform clocks are asked the system query; the first Snapshot is needed to learn
    // the platform, and without a record the read fails.
    if (record->newPlatform && !ask(code::kQuerySystem)) return false;
    // Clocks without a system reply count their days in the text reply.
    const std::optional<ClockRecord> after = link_.Snapshot(ip);
    // After the system query, a record still showing zero uptime days triggers the text query; a
    // failed text query fails the whole read.
    if (after && after->uptimeDays == 0 && !ask(code::kQueryText)) return false;
    return after.has_value();
  }
  for (std::uint8_t code : SectionQueries(section)) {
    if (!ask(code)) return false;
  }
  return true;
}

// A reply with an empty serial answers, yet makes no record.
bool SectionWriter::SearchOne(std::uint32_t ip) { return link_.SearchUnicast(ip) && link_.Snapshot(ip).has_value(); }

std::optional<Json> SectionWriter::ReadClock(std::uint32_t ip, const std::vector<Section>& sections,
                                             const ClockNames& names, const std::function<bool()>& stop,
                                             std::optional<Section>* silentAt) {
  const std::optional<ClockRecord> identity = link_.Snapshot(ip);
  if (!identity) return std::nullopt;
  Json clock = IdentityJson(*identity, names, codePage_);
  for (Section section : sections) {
    if (stop && stop()) break;
    if (!ReadSection(ip, section)) {
      // Sections after the silent one are not asked, and the returned Json holds only the sections
      // read before it.
      if (silentAt != nullptr) *silentAt = section;
      break;
    }
    const std::optional<ClockRecord> record = link_.Snapshot(ip);
    if (!record) break;
    // Each section is converted from a Snapshot taken after its own queries, so it reflects this
    // read.
    clock[std::string(SectionName(section))] = SectionToJson(*record, section, codePage_);
  }
  return clock;
}

Step SectionWriter::VerifyDisplay(std::uint32_t ip, const ClockFrame& sent) {
  // The display frame's answer carries no verdict; what the clock reports
  // afterwards does. The radio byte comes back in the search reply.
  if (!SearchOne(ip) || !ReadSection(ip, Section::Display)) return Silent(Section::Display);
  const std::optional<ClockRecord> record = link_.Snapshot(ip);
  if (!record) return Silent(Section::Display);
  // An empty patch rebuilds the frame from the clock's current record; equal bytes mean the clock
  // took what was sent, and a build that yields no frame counts as Refused.
  const auto readBack = BuildSectionFrame(*record, Section::Display, Json::object(), codePage_);
  const ClockFrame* held = std::get_if<ClockFrame>(&readBack);
  const bool same = held != nullptr && std::ranges::equal(held->Bytes(), sent.Bytes());
  return SectionStep(Section::Display, same ? Status::Applied : Status::Refused);
}

std::variant<SectionWriter::Built, Step> SectionWriter::ReadAndBuild(std::uint32_t ip, const CheckedSection& checked) {
  const Section section = checked.section;
  // The clock is read before the patch's problems are looked at, so a silent clock reports Silent
  // even for fields that would be Invalid.
  if (!ReadSection(ip, section)) return Silent(section);
  std::optional<ClockRecord> record = link_.Snapshot(ip);
  if (!record) return Silent(section);
  if (const auto* problems = std::get_if<std::string>(&checked.patch)) {
    return Invalid(section, *problems);
  }
  auto built = BuildSectionFrame(*record, std::get<SectionPatch>(checked.patch), codePage_);
  if (auto* refusal = std::get_if<std::string>(&built)) {
    return Invalid(section, *refusal);
  }
  return Built{std::move(*record), std::get<ClockFrame>(built)};
}

Step SectionWriter::Write(std::uint32_t ip, const CheckedSection& checked, const std::function<bool()>& stop) {
  const Section section = checked.section;
  auto read = ReadAndBuild(ip, checked);
  if (auto* outcome = std::get_if<Step>(&read)) return std::move(*outcome);
  // stop is asked only after the read, so a stopped write has still cost the section's queries but
  // sends no modify.
  if (stop && stop()) return SectionStep(section, Status::NotSent);
  const ClockFrame& frame = std::get<Built>(read).frame;
  const ModifyOutcome outcome = link_.SendModify(ip, frame);
  if (outcome == ModifyOutcome::Answered) return VerifyDisplay(ip, frame);
  return SectionStep(section, StatusOf(outcome));
}

Step SectionWriter::Write(std::uint32_t ip, Section section, const Json& fields, const std::function<bool()>& stop) {
  Json clock = Json::object();
  clock[std::string(SectionName(section))] = fields;
  const CheckedClock checked = CheckClock(clock);
  // CheckClock keeps only sections in write order, so an empty result means this section cannot be
  // written.
  if (checked.empty()) return Invalid(section, std::string(SectionName(section)) + ": read only");
  return Write(ip, checked.front(), stop);
}

Step SectionWriter::Plan(std::uint32_t ip, const CheckedSection& checked, PlannedSection& plan) {
  const Section section = checked.section;
  auto read = ReadAndBuild(ip, checked);
  if (auto* outcome = std::get_if<Step>(&read)) return std::move(*outcome);
  const auto& [record, frame] = std::get<Built>(read);
  plan = {std::string(SectionName(section)), PlanSection(record, section, frame, codePage_), FrameHex(frame)};
  const std::size_t count = plan.changes.size();
  Step step = SectionStep(section, count == 0 ? Status::Unchanged : Status::Planned);
  step.changes = count;
  return step;
}

std::vector<Step> SectionWriter::WriteAll(std::uint32_t ip, const CheckedClock& clock,
                                          std::vector<PlannedSection>* plans, const std::function<bool()>& stop) {
  std::vector<Step> outcomes;
  bool silent = false;
  bool stopped = false;
  for (const CheckedSection& checked : clock) {
    const Section section = checked.section;
    if (silent) {
      outcomes.push_back(Silent(section));
      continue;
    }
    // Once stop has said so, it is not asked again, and each later section is NotSent.
    stopped = stopped || (stop && stop());
    if (stopped) {
      outcomes.push_back(SectionStep(section, Status::NotSent));
      continue;
    }
    if (plans != nullptr) {
      PlannedSection plan;
      outcomes.push_back(Plan(ip, checked, plan));
      // Only Unchanged and Planned sections reach plans; an Invalid or Silent section leaves a
      // step but no plan.
      if (StatusOk(outcomes.back().status)) plans->push_back(std::move(plan));
    } else {
      outcomes.push_back(Write(ip, checked, stop));
    }
    // A Silent step, from the section's read or from its display read-back, makes every later
    // section Silent without contacting the clock.
    silent = outcomes.back().status == Status::Silent;
  }
  return outcomes;
}

std::vector<Step> SectionWriter::WriteAll(std::uint32_t ip, const Json& clock, std::vector<PlannedSection>* plans,
                                          const std::function<bool()>& stop) {
  return WriteAll(ip, CheckClock(clock), plans, stop);
}

}  // namespace marindo
