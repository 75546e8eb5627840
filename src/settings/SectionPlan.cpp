/*
 * Works out a modify frame's field-by-field effect before it is sent. PlanSection decodes the
 * frame over the current record into the section's model, prints both the current and the
 * resulting model as the section's JSON, and hands the two trees to JsonChanges. That recursive
 * walk (CollectChanges, CollectObject, CollectArray) turns every differing leaf into a
 * FieldChange. FieldPlanned then drops the read-only leaves and those the new mode leaves without
 * meaning. FieldChangeText and FrameHex format the result for printing.
 */
#include "settings/SectionPlan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

namespace marindo {
namespace {

// Declared ahead because objects and arrays recurse back into it for each member.
void CollectChanges(const std::string& path, const Json* before, const Json* after, std::vector<FieldChange>& out);

// A bell's "days" list is compared whole, so a day added reads as one change and not as shifted
// places.
bool IsSet(const std::string& path) { return path.ends_with(".days"); }

void CollectObject(const std::string& path, const Json* before, const Json* after, std::vector<FieldChange>& out) {
  // The keys in the order the section prints them: a key only the old value
  // has keeps its place among the new value's keys.
  std::vector<std::string> keys;
  if (after != nullptr) {
    for (const auto& [key, value] : after->items()) keys.push_back(key);
  }
  if (before != nullptr) {
    // `next` is the slot after the last key both values share. For new keys [a, c] and old keys
    // [a, b, c], a moves `next` to 1, b is inserted there giving [a, b, c], and c moves `next`
    // past its place.
    auto next = keys.begin();
    for (const auto& [key, value] : before->items()) {
      const auto found = std::ranges::find(keys, key);
      if (found != keys.end()) {
        next = found + 1;
      } else {
        next = keys.insert(next, key) + 1;
      }
    }
  }
  for (const std::string& key : keys) {
    // A key only one side has reaches CollectChanges with null on the other side, so it becomes an
    // appearing or vanishing field.
    const Json* old = before != nullptr && before->contains(key) ? &(*before)[key] : nullptr;
    const Json* now = after != nullptr && after->contains(key) ? &(*after)[key] : nullptr;
    CollectChanges(path.empty() ? key : path + "." + key, old, now, out);
  }
}

void CollectArray(const std::string& path, const Json* before, const Json* after, std::vector<FieldChange>& out) {
  // The longer list sets the count, so entries beyond the shorter one come out with no `before` or
  // no `after`.
  const std::size_t count = std::max(before != nullptr ? before->size() : 0, after != nullptr ? after->size() : 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Json* old = before != nullptr && i < before->size() ? &(*before)[i] : nullptr;
    const Json* now = after != nullptr && i < after->size() ? &(*after)[i] : nullptr;
    CollectChanges(path + "[" + std::to_string(i) + "]", old, now, out);
  }
}

void CollectChanges(const std::string& path, const Json* before, const Json* after, std::vector<FieldChange>& out) {
  // Equal subtrees stop here whole, so only the branches that differ are walked further.
  if (before != nullptr && after != nullptr && *before == *after) return;
  const Json* shape = before != nullptr ? before : after;
  // At least one side is non-null here, because every path into this function comes from a key or
  // index that one of the values has.
  const bool sameKind = before == nullptr || after == nullptr || before->type() == after->type();
  // When the two kinds differ (an object against a number, say), the value is reported as one leaf
  // with both sides, and no recursion happens.
  if (sameKind && shape->is_object()) return CollectObject(path, before, after, out);
  if (sameKind && shape->is_array() && !IsSet(path)) return CollectArray(path, before, after, out);
  FieldChange change{path, std::nullopt, std::nullopt};
  if (before != nullptr) change.before = *before;
  if (after != nullptr) change.after = *after;
  out.push_back(std::move(change));
}

// Prints compact JSON on one line, with invalid UTF-8 replaced rather than throwing.
std::string Shown(const std::optional<Json>& value) {
  if (!value) return "(none)";
  return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::vector<FieldChange> PlanSection(const ClockRecord& current, Section section, const ClockFrame& frame,
                                     CodePage cp) {
  const std::optional<SectionModel> after = DecodeModify(current, section, frame, cp);
  // A frame that is not this section's modify, or is too short, plans no change at all.
  if (!after) return {};
  std::vector<FieldChange> changes =
      JsonChanges(std::string(SectionName(section)), SectionToJson(current, section, cp), ModelToJson(*after));
  // Read-only leaves, and leaves whose `matters` test fails for the new model, are not changes the
  // frame makes.
  std::erase_if(changes, [&](const FieldChange& change) { return !FieldPlanned(*after, change.field); });
  return changes;
}

std::vector<FieldChange> JsonChanges(const std::string& path, const Json& before, const Json& after) {
  std::vector<FieldChange> changes;
  CollectChanges(path, &before, &after, changes);
  return changes;
}

std::string FieldChangeText(const FieldChange& change) {
  return change.field + ": " + Shown(change.before) + " \u2192 " + Shown(change.after);
}

std::string FrameHex(const ClockFrame& frame) {
  std::string hex;
  for (std::uint8_t byte : frame.Bytes()) {
    std::array<char, 3> pair{};
    // Three bytes hold two hex digits and the terminating zero that snprintf writes.
    std::snprintf(pair.data(), pair.size(), "%02x", byte);
    hex += pair.data();
  }
  return hex;
}

}  // namespace marindo
