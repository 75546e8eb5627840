/*
 * Wraps one ClockLink for the command line. It turns the link's searches into lists of clock
 * addresses and its query and modify calls into plain results.
 */
#include "cli/ClockSession.h"

namespace marindo {

ClockSession::ClockSession(LinkServices services, LinkTimings timings) : link_(services, timings) {}

std::vector<std::uint32_t> ClockSession::SearchAll(const ClockLink::StopCheck& stop) {
  // Empties the clock table first, so the result holds only the clocks this search heard.
  // Concurrent mode is on only while the broadcast runs.
  link_.ClearClocks();
  link_.StartConcurrent();
  link_.SearchBroadcast(stop);
  link_.StopConcurrent();
  std::vector<std::uint32_t> found;
  for (const ClockRecord& record : link_.SnapshotAll()) found.push_back(record.ip);
  return found;
}

// A reply with an empty serial answers, yet makes no record.
bool ClockSession::SearchOne(std::uint32_t ip) { return link_.SearchUnicast(ip) && Record(ip).has_value(); }

std::vector<std::uint32_t> ClockSession::SearchEach(std::span<const std::uint32_t> addresses, int packetsPerSecond,
                                                    const ClockLink::StopCheck& stop) {
  return link_.Sweep(addresses, packetsPerSecond, stop);
}

bool ClockSession::Ask(std::uint32_t ip, std::uint8_t code) {
  const std::optional<HandledFrame> reply = link_.Query(ip, code);
  // A reply that was not stored in the clock's record counts as no answer.
  return reply && reply->stored;
}

ModifyOutcome ClockSession::Write(std::uint32_t ip, const ClockFrame& frame) { return link_.SendModify(ip, frame); }

}  // namespace marindo
