#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "clocks/ClockRecord.h"

namespace marindo {

// The online clocks' records as the windows reach them: copies out, and
// changes made in place under the owner's lock. No reference to a record
// leaves its owner, so neither a search that rebuilds the list nor another
// thread handling a reply can pull a record away from under a reader.
class ClockRecords {
 public:
  virtual ~ClockRecords() = default;
  // A copy of the record of `ip`; none when no clock has that address.
  virtual std::optional<ClockRecord> Snapshot(std::uint32_t ip) const = 0;
  // Applies `change` to the record of `ip` while nobody else reads or
  // writes it; false when there is none. `change` must be quick, must not
  // call back into the owner, and must not keep the record.
  virtual bool UpdateRecord(std::uint32_t ip, const std::function<void(ClockRecord&)>& change) = 0;
};

}  // namespace marindo
