#pragma once

// The records and the selected clock as the pages reach them, for the tests
// of the pages: records lent out as copies, a selection that copies its
// clock's record afresh on every call.

#include <cstdint>
#include <functional>
#include <optional>

#include "clocks/ClockList.h"
#include "clocks/ClockRecords.h"
#include "clocks/ClockSelection.h"

namespace marindo::testing {

// Records in a plain list, lent out as the link lends them; a test reaches
// into `list` itself.
class ListRecords : public ClockRecords {
 public:
  std::optional<ClockRecord> Snapshot(std::uint32_t ip) const override {
    const ClockRecord* record = list.FindByIp(ip);
    if (record == nullptr) return std::nullopt;
    return *record;
  }
  bool UpdateRecord(std::uint32_t ip, const std::function<void(ClockRecord&)>& change) override {
    ClockRecord* record = list.FindByIp(ip);
    if (record == nullptr) return false;
    change(*record);
    return true;
  }
  ClockList list;
};

// The selected clock as the main window keeps it: an address, whose record
// is copied from `records` on every call.
class RecordSelection : public ClockSelection {
 public:
  RecordSelection() = default;
  explicit RecordSelection(const ClockRecords& from) : records(&from) {}
  std::optional<std::uint32_t> SelectedClockIp() const override { return selected; }
  std::optional<ClockRecord> SelectedRecord() const override {
    if (!selected || records == nullptr) return std::nullopt;
    return records->Snapshot(*selected);
  }
  std::optional<std::uint32_t> selected;
  const ClockRecords* records = nullptr;
};

}  // namespace marindo::testing
