/*
 * Turns a section of a settings JSON file into that section's modify frame, prints sections as
 * JSON, and gives their JSON schema, all driven by each section's field table. ReadSectionPatch
 * walks the file against the table and collects either problems or the written fields given, as a
 * SectionPatch. BuildSectionFrame then decodes the clock's current model from the record and lays
 * the given fields over it. It checks that every field left as the clock holds it can be written
 * back unchanged, applies the section's own switching rules, and encodes. PrintFields,
 * ObjectSchema and Planned read the same table rows, so printing, validation, schema and plans
 * agree on paths.
 */
#include "settings/SettingsJson.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace marindo {
namespace {

using Problems = std::vector<std::string>;
using Built = std::variant<ClockFrame, std::string>;
using Given = std::vector<GivenField>;

// Indexed by the Section's value, so the order must match the Section enumeration and
// kAllSections.
constexpr std::array<std::string_view, kAllSections.size()> kSectionNames{"basic", "ntp",   "display",
                                                                          "text",  "bells", "system"};
// One query code per section, in the same enumeration order as the names.
constexpr std::array<std::uint8_t, kAllSections.size()> kSectionQueries{0x02, 0x03, 0x05, 0x0A, 0x04, 0x10};

// Bells are numbered 1 to 30 in files; the model's position is the number less one.
constexpr Domain kBellNumber = RangeDomain(1, static_cast<std::int64_t>(kBells));
// The largest size_t, which RowOf returns when no row has the path.
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// ---------------------------------------------------------------------------
// Small helpers

std::string Shown(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A top-level key gets no leading dot: ("", "zone") gives "zone", ("basic", "zone") gives
// "basic.zone".
std::string Member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string Element(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// Problems are joined with newlines, with none after the last.
std::string Joined(const Problems& problems) {
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "\n") + problem;
  return text;
}

// Why a UTF-8 text cannot go into a code-page field as it is; nothing when it
// can. The codecs would cut it or put '?' in place of a character without a
// word.
std::optional<std::string> TextFitReason(std::string_view utf8, std::size_t fieldBytes, std::size_t characterLimit,
                                         CodePage cp) {
  // The checks run in order: an embedded zero, then the character count, then a round trip through
  // the code page, then the byte length. Only the first reason found is given.
  const std::string page = std::to_string(static_cast<unsigned>(cp));
  if (utf8.find('\0') != std::string_view::npos) return "has a zero character, which would end it early";
  const std::size_t characters = CharacterCount(utf8);
  if (characters > characterLimit) {
    return "has " + std::to_string(characters) + " characters, more than the " + std::to_string(characterLimit) +
           " allowed";
  }
  const std::string encoded = ToCodePage(utf8, cp);
  // A character the code page lacks comes back different after the round trip, so any loss shows
  // as an inequality.
  if (FromCodePage(encoded, cp) != utf8) return "has characters that code page " + page + " cannot write";
  // Counted after encoding, since one character may take more than one byte in the code page.
  if (encoded.size() > fieldBytes) {
    return "is " + std::to_string(encoded.size()) + " bytes in code page " + page + ", more than its " +
           std::to_string(fieldBytes) + "-byte field";
  }
  return std::nullopt;
}

// A text field's problem, worded by where the text came from.
void CheckTextFits(const std::string& path, std::string_view utf8, bool fromFile, std::size_t fieldBytes,
                   std::size_t characterLimit, CodePage cp, Problems& problems) {
  const auto reason = TextFitReason(utf8, fieldBytes, characterLimit, cp);
  if (!reason) return;
  // A text from the file is quoted back; a text the clock already holds cannot be quoted as the
  // file's, so the operator is asked to give one.
  if (fromFile) {
    problems.push_back(path + ": " + Shown(Json(std::string(utf8))) + " " + *reason);
  } else {
    problems.push_back(path + ": the clock holds a text that " + *reason + "; the file must give a value");
  }
}

// The clock holds a value the page cannot show, so that an unchanged Modify
// would send something else in its place.
std::string HeldProblem(const std::string& path, const std::string& held) {
  return path + ": the clock holds " + held + ", which cannot be written back as it is; the file must give a value";
}

std::string OffProblem(const std::string& path, std::string_view what) {
  return path + ": " + std::string(what) + " is off on the clock; the file must give a value to switch it on";
}

std::string NotUsedProblem(const std::string& path, std::string_view state, std::string_view remedy) {
  return path + ": " + std::string(state) + "; give " + std::string(remedy) + " to use it";
}

// ---------------------------------------------------------------------------
// The table walker

template <class Model>
std::size_t RowOf(std::span<const Field<Model>> fields, std::string_view path) {
  // A linear scan with exact matching: "dst" is not a row when the table only has "dst.start.hour"
  // and its siblings.
  for (std::size_t row = 0; row < fields.size(); ++row) {
    if (fields[row].path == path) return row;
  }
  return kNoRow;
}

template <class Model>
Json FieldJson(const Field<Model>& field, const Model& model) {
  // A count of 0 marks a single value; any other count prints a list of exactly that many entries.
  if (field.count == 0) return DomainJson(field.domain, field.get(model, 0));
  Json list = Json::array();
  for (std::size_t i = 0; i < field.count; ++i) list.push_back(DomainJson(field.domain, field.get(model, i)));
  return list;
}

// Sets `value` at a dotted path, making the objects on the way in order.
void PutAt(Json& root, std::string_view path, Json value) {
  // Each dotted part indexes one level deeper, creating it when absent. "dst.start.hour" ends as
  // root["dst"]["start"]["hour"], and rows sharing a prefix land in the same object.
  Json* at = &root;
  for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
    at = &(*at)[std::string(path.substr(0, dot))];
    path.remove_prefix(dot + 1);
  }
  (*at)[std::string(path)] = std::move(value);
}

template <class Model>
Json PrintFields(std::span<const Field<Model>> fields, const Model& model) {
  Json printed = Json::object();
  for (const Field<Model>& field : fields) {
    // A row with no `shown` test is always printed; otherwise it appears only while its test
    // passes, so hidden parts are absent from the JSON rather than zero.
    if (field.shown == nullptr || field.shown(model)) PutAt(printed, field.path, FieldJson(field, model));
  }
  return printed;
}

// The keys of the object at `prefix` ("" or "dst.start."), in table order.
template <class Model>
std::vector<std::string_view> KeysAt(std::span<const Field<Model>> fields, std::string_view prefix) {
  // With prefix "" the path "dst.start.hour" gives key "dst"; with prefix "dst.start." it gives
  // "hour". Each key is kept once, at its first row.
  std::vector<std::string_view> keys;
  for (const Field<Model>& field : fields) {
    if (!field.path.starts_with(prefix)) continue;
    const std::string_view rest = field.path.substr(prefix.size());
    const std::string_view key = rest.substr(0, rest.find('.'));
    if (std::ranges::find(keys, key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

// Both bounds are inclusive, so a list with 1 to 5 entries passes least 1 and most 5.
bool CheckList(const Json& value, const std::string& path, std::size_t least, std::size_t most, Problems& problems) {
  if (!value.is_array()) {
    problems.push_back(path + ": " + Shown(value) + " is not a list");
    return false;
  }
  if (value.size() < least || value.size() > most) {
    problems.push_back(path + ": has " + std::to_string(value.size()) + " entries; give " + std::to_string(least) +
                       " to " + std::to_string(most));
    return false;
  }
  return true;
}

// What one walk over a file's section collects.
struct Walk {
  // Every problem found, in the order met.
  Problems problems;
  // The written fields the file gives, each with its table row and values.
  Given given;
  // Paths of the nested objects the file gives, such as "dst.start", which LayDst reads.
  std::vector<std::string> objects;
};

template <class Model>
void CheckLeaf(const Field<Model>& field, std::size_t row, const Json& value, const std::string& path, Walk& walk) {
  // A null on a nullable row is skipped entirely, so the clock's value stays as it is.
  if (value.is_null() && field.nullable) return;
  GivenField given{row, {}};
  bool valid = true;
  // A single value yields one value. A list takes 1 to count entries, and every bad element is
  // reported, not just the first.
  if (field.count == 0) {
    valid = CheckDomainJson(field.domain, value, path, walk.problems);
    if (valid) given.values.push_back(DomainValue(field.domain, value));
  } else if (CheckList(value, path, 1, field.count, walk.problems)) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const bool element = CheckDomainJson(field.domain, value[i], Element(path, i), walk.problems);
      if (element) given.values.push_back(DomainValue(field.domain, value[i]));
      valid = valid && element;
    }
  } else {
    valid = false;
  }
  // Read-only rows are still checked but never recorded, so a file printed from a clock can be
  // read back with its readings in place.
  if (valid && field.access == Access::Written) walk.given.push_back(std::move(given));
}

// One object of the section: reports it when it is none and every key it
// does not know, then its fields in table order. `extraKeys` are keys the
// caller checks itself.
template <class Model>
bool CheckObject(std::span<const Field<Model>> fields, const Json& object, const std::string& path,
                 std::string_view prefix, Walk& walk, std::span<const std::string_view> extraKeys = {}) {
  // Only a value that is not an object returns false. Unknown keys and bad fields go into the
  // problems while the walk still continues.
  if (!object.is_object()) {
    walk.problems.push_back(path + ": " + Shown(object) + " is not an object");
    return false;
  }
  const std::vector<std::string_view> keys = KeysAt(fields, prefix);
  for (const auto& item : object.items()) {
    const std::string_view key = item.key();
    if (std::ranges::find(keys, key) == keys.end() && std::ranges::find(extraKeys, key) == extraKeys.end()) {
      walk.problems.push_back(Member(path, key) + ": unknown key");
    }
  }
  for (std::string_view key : keys) {
    const auto found = object.find(std::string(key));
    if (found == object.end()) continue;
    const std::string full = std::string(prefix) + std::string(key);
    const std::size_t row = RowOf(fields, full);
    // A key with no row of its own is the first part of deeper paths, so it is walked as a nested
    // object with the longer prefix.
    if (row != kNoRow) {
      CheckLeaf(fields[row], row, *found, Member(path, key), walk);
    } else {
      walk.objects.push_back(full);
      CheckObject(fields, *found, Member(path, key), full + ".", walk);
    }
  }
  return true;
}

// Answers the bell number the entry names, when it names one.
std::optional<int> CheckBellEntry(const Json& entry, const std::string& path, Walk& walk) {
  static constexpr std::array<std::string_view, 1> kBellKey{"bell"};
  // "bell" is accepted as an extra key here and checked below, since it is not a row of the bell
  // table.
  if (!CheckObject(BellFields(), entry, path, "", walk, kBellKey)) return std::nullopt;
  const auto bell = entry.find("bell");
  if (bell == entry.end()) {
    walk.problems.push_back(Member(path, "bell") + ": missing; each entry names its bell");
    return std::nullopt;
  }
  if (!CheckDomainJson(kBellNumber, *bell, Member(path, "bell"), walk.problems)) return std::nullopt;
  // The domain check above has confirmed a whole number from 1 to 30, so the lookup of `seen`
  // below stays in range.
  return bell->get<int>();
}

void CheckBells(const Json& fields, Walk& walk, SectionPatch& patch) {
  const std::string path = "bells";
  // An empty list is allowed and gives a patch that changes no bell.
  if (!CheckList(fields, path, 0, kBells, walk.problems)) return;
  std::array<bool, kBells> seen{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Each entry gets its own walk, so its given fields stay with its bell; only its problems are
    // merged.
    Walk entry;
    const auto bell = CheckBellEntry(fields[i], Element(path, i), entry);
    walk.problems.insert(walk.problems.end(), entry.problems.begin(), entry.problems.end());
    if (!bell) continue;
    auto& once = seen[static_cast<std::size_t>(*bell - 1)];
    // A duplicate is reported but still appended. The recorded problem makes ReadSectionPatch
    // return problems instead of the patch.
    if (once) {
      walk.problems.push_back(Member(Element(path, i), "bell") + ": bell " + std::to_string(*bell) + " is given twice");
    }
    once = true;
    patch.bells.emplace_back(*bell, std::move(entry.given));
  }
}

// ---------------------------------------------------------------------------
// Laying a patch over a model

template <class Model>
const GivenField* GivenRow(const Given& given, std::span<const Field<Model>> fields, std::string_view path) {
  // A path with no row gives kNoRow, which no given field carries, so the answer is null.
  const std::size_t row = RowOf(fields, path);
  const auto found = std::ranges::find(given, row, &GivenField::row);
  return found == given.end() ? nullptr : &*found;
}

// A list field's entries that the file leaves out read as empty, as blank
// rows of the page do.
FieldValue EmptyOf(const Domain& domain) {
  if (domain.kind == DomainKind::Text) return std::string();
  return std::int64_t{0};
}

template <class Model>
void LayGiven(std::span<const Field<Model>> fields, const GivenField& given, Model& model) {
  const Field<Model>& field = fields[given.row];
  // A single field that is given always has exactly one value, because CheckLeaf records it only
  // when valid.
  if (field.count == 0) return field.set(model, 0, given.values.front());
  // Every entry of a list is written. With a count of 5 and two values given, entries 2 to 4 get
  // the empty value, not what the clock held.
  for (std::size_t i = 0; i < field.count; ++i) {
    field.set(model, i, i < given.values.size() ? given.values[i] : EmptyOf(field.domain));
  }
}

template <class Model>
void LayAll(std::span<const Field<Model>> fields, const Given& given, Model& model) {
  for (const GivenField& field : given) LayGiven(fields, field, model);
}

// The fields the file leaves as the clock holds them must be written back
// unchanged: a value the page cannot show would go out as something else.
template <class Model>
void CheckHeld(std::span<const Field<Model>> fields, const Given& given, const Model& model, std::string_view path,
               const std::string& where, Problems& problems) {
  // `path` must name a row of the table. Only the first value of that row is examined.
  const std::size_t row = RowOf(fields, path);
  const Field<Model>& field = fields[row];
  // A field the file gives is the file's value, not the held one, so there is nothing to check.
  if (std::ranges::find(given, row, &GivenField::row) != given.end()) return;
  const FieldValue held = field.get(model, 0);
  // A held value that the field's keep domain holds is written back as the same value; any other
  // gets a problem naming it.
  if (DomainHolds(KeepDomain(field), held)) return;
  problems.push_back(HeldProblem(where, std::string(field.heldPrefix) + HeldText(field.domain, held)));
}

template <class Model>
bool IsGiven(std::span<const Field<Model>> fields, const Given& given, std::string_view path) {
  return GivenRow(given, fields, path) != nullptr;
}

// Matches whole object paths as CheckObject recorded them, without a trailing dot.
bool ObjectGiven(const SectionPatch& patch, std::string_view path) {
  return std::ranges::find(patch.objects, path) != patch.objects.end();
}

std::string Path(Section section, std::string_view field) { return Member(std::string(SectionName(section)), field); }

// ---------------------------------------------------------------------------
// basic

// Switched on, every part must be given; held, a part with no list entry
// would go out as 0.
void LayDst(const BasicModel& was, const BasicModel& model, const SectionPatch& patch, Problems& problems) {
  const auto fields = BasicFields();
  // With DST staying off, any start or end object the file gives would be dropped, so it is
  // reported.
  if (!model.dstOn) {
    for (std::string_view group : {"dst.start", "dst.end"}) {
      if (ObjectGiven(patch, group)) {
        problems.push_back(
            NotUsedProblem(Path(Section::Basic, group), "daylight saving stays off", "\"enabled\": true"));
      }
    }
    return;
  }
  const std::size_t before = problems.size();
  for (const Field<BasicModel>& field : fields) {
    if (!field.path.starts_with("dst.start.") && !field.path.starts_with("dst.end.")) continue;
    // Switching on from off needs every part from the file, since the clock's off rule reads as
    // all zero. A rule already on needs only its held parts to be writable.
    if (!was.dstOn) {
      if (!IsGiven(fields, patch.fields, field.path)) {
        problems.push_back(OffProblem(Path(Section::Basic, field.path), "daylight saving"));
      }
    } else {
      CheckHeld(fields, patch.fields, model, field.path, Path(Section::Basic, field.path), problems);
    }
  }
  // The same-week check waits until every part is known to be good, so one problem is not reported
  // twice.
  if (problems.size() != before) return;
  // Hours and weekdays play no part here. A start and end both in week 6 of month 3 are refused,
  // since the clock reads such a rule as off.
  if (model.dstStart.month == model.dstEnd.month && model.dstStart.week == model.dstEnd.week) {
    problems.push_back(
        "basic.dst: a rule that starts and ends in the same week of the same month is off on the clock; give "
        "different ones or \"enabled\": false");
  }
}

// Switching the period on checks "Display Dim"; its hours must be given.
void LayEnergySaving(const BasicModel& was, const BasicModel& model, const SectionPatch& patch, Problems& problems) {
  const auto fields = BasicFields();
  // Only from, to and display are refused while off. The period's own switch passes through.
  if (!model.energyOn) {
    for (std::string_view key : {"energySaving.from", "energySaving.to", "energySaving.display"}) {
      if (IsGiven(fields, patch.fields, key)) {
        problems.push_back(NotUsedProblem(Path(Section::Basic, key), "energy saving stays off", "\"enabled\": true"));
      }
    }
    return;
  }
  for (std::string_view key : {"energySaving.from", "energySaving.to"}) {
    // Switching on from off requires both hours, since an off period reads as 0 to 0.
    if (!was.energyOn && !IsGiven(fields, patch.fields, key)) {
      problems.push_back(OffProblem(Path(Section::Basic, key), "energy saving"));
    } else if (was.energyOn) {
      CheckHeld(fields, patch.fields, model, key, Path(Section::Basic, key), problems);
    }
  }
  // An hour the clock held off, or beyond the list, shows as no hour at all.
  const auto shows = [&](std::string_view key, std::uint8_t hour) {
    // An hour is known when the file gives it, or when the period was on and the hour has an item
    // in kEnergyHourList. Otherwise the page would show it as blank.
    return IsGiven(fields, patch.fields, key) || (was.energyOn && kEnergyHourList.ItemOf(hour));
  };
  // Equal hours are refused only when both are known, so a period from 22 given and 22 given
  // reports "both 22".
  if (shows("energySaving.from", model.energyFrom) && shows("energySaving.to", model.energyTo) &&
      model.energyFrom == model.energyTo) {
    const std::string hour = std::to_string(model.energyFrom);
    problems.push_back("basic.energySaving: \"from\" and \"to\" are both " + hour +
                       "; a period needs two different hours (or \"enabled\": false)");
  }
}

void LayBrightness(const BasicModel& model, const SectionPatch& patch, Problems& problems) {
  const auto fields = BasicFields();
  const Field<BasicModel>& field = fields[RowOf(fields, "brightness")];
  // A given brightness outside the keep domain, such as the clock's own choice, is refused with
  // the names that can be written.
  if (IsGiven(fields, patch.fields, "brightness") && !DomainHolds(KeepDomain(field), field.get(model, 0))) {
    std::string names;
    for (std::string_view name : KeepDomain(field).names) names += (names.empty() ? "" : ", ") + std::string(name);
    problems.push_back("basic.brightness: " + Shown(DomainJson(field.domain, field.get(model, 0))) +
                       " is the clock's own choice and cannot be written; give " + names);
    return;
  }
  // Returns at once when brightness is given, so in practice it checks only the held value.
  CheckHeld(fields, patch.fields, model, "brightness", "basic.brightness", problems);
}

Built BuildBasic(const ClockRecord& record, const SectionPatch& patch, CodePage) {
  Problems problems;
  // `was` keeps the clock's state before the patch, so the rules can tell switching on from
  // staying on.
  const BasicModel was = DecodeBasic(record);
  BasicModel model = was;
  LayAll(BasicFields(), patch.fields, model);
  CheckHeld(BasicFields(), patch.fields, model, "zone", "basic.zone", problems);
  LayDst(was, model, patch, problems);
  LayEnergySaving(was, model, patch, problems);
  LayBrightness(model, patch, problems);
  // The encoder runs even after earlier problems, so its refusal joins the list and nothing goes
  // out.
  const Encoded encoded = EncodeBasic(model);
  if (const auto* refused = std::get_if<Refused>(&encoded)) {
    // Any refusal from EncodeBasic is reported under basic.ipAddress.
    problems.push_back("basic.ipAddress: " + RefusalText(*refused));
  }
  if (!problems.empty()) return Joined(problems);
  return std::get<ClockFrame>(encoded);
}

// ---------------------------------------------------------------------------
// ntp

Built BuildNtp(const ClockRecord& record, const SectionPatch& patch, CodePage cp) {
  const auto fields = NtpFields();
  Problems problems;
  const NtpModel was = DecodeNtp(record, cp);
  NtpModel model = was;
  LayAll(fields, patch.fields, model);
  const bool servers = IsGiven(fields, patch.fields, "servers");
  const bool names = IsGiven(fields, patch.fields, "names");
  // Checks follow the mode after the patch. In names mode a given server list has no effect and is
  // refused.
  if (model.names) {
    if (servers) problems.push_back(NotUsedProblem("ntp.servers", "the mode is \"names\"", "\"mode\": \"addresses\""));
    // Switching to names with no names given returns at once, since the held names would be
    // meaningless.
    if (!names && !was.names) {
      problems.push_back(
          "ntp.names: the clock holds its servers as addresses; the file must give \"names\" to switch to names");
      return Joined(problems);
    }
    for (std::size_t i = 0; i < kNtpNames; ++i) {
      // The names count as from the file only when "names" is given, which decides the wording of
      // any fit problem; the character limit equals the field's 30 bytes.
      CheckTextFits(Element("ntp.names", i), model.hostNames[i], names, kServerNameBytes, kServerNameBytes, cp,
                    problems);
    }
  } else {
    if (names) problems.push_back(NotUsedProblem("ntp.names", "the mode is \"addresses\"", "\"mode\": \"names\""));
    // Switching to addresses needs the file's servers.
    if (!servers && was.names) {
      problems.push_back(
          "ntp.servers: the clock holds its servers as names; the file must give \"servers\" to switch to "
          "addresses");
    }
  }
  if (!problems.empty()) return Joined(problems);
  return std::get<ClockFrame>(EncodeNtp(model, cp));
}

// ---------------------------------------------------------------------------
// display

// A humiture duration of 0 is the clock's "time only".
void LayAlternation(const DisplayModel& was, const DisplayModel& model, const SectionPatch& patch, Problems& problems) {
  const auto fields = DisplayFields();
  // While the time shows alone, a given duration would be dropped, so each one is reported.
  if (model.timeOnly) {
    for (std::string_view key : {"timeSeconds", "humitureSeconds"}) {
      if (IsGiven(fields, patch.fields, key)) {
        problems.push_back(NotUsedProblem(Path(Section::Display, key), "the time shows alone", "\"timeOnly\": false"));
      }
    }
    return;
  }
  const std::size_t before = problems.size();
  for (std::string_view key : {"timeSeconds", "humitureSeconds"}) {
    // Held durations are checked only when the clock was already alternating; coming from
    // time-only they read as zero.
    if (!was.timeOnly) CheckHeld(fields, patch.fields, model, key, Path(Section::Display, key), problems);
  }
  // A humiture duration of 0 is refused, because the clock reads it as time only. The wording
  // depends on whether the file gave the 0 or it came from switching on.
  if (problems.size() != before || model.humitureSeconds != 0) return;
  if (IsGiven(fields, patch.fields, "humitureSeconds")) {
    problems.push_back("display.humitureSeconds: 0 shows the time alone; give 1-15 or \"timeOnly\": true");
  } else {
    problems.push_back(OffProblem("display.humitureSeconds", "alternating with the humiture"));
  }
}

Built BuildDisplay(const ClockRecord& record, const SectionPatch& patch, CodePage) {
  const auto fields = DisplayFields();
  Problems problems;
  const DisplayModel was = DecodeDisplay(record);
  DisplayModel model = was;
  LayAll(fields, patch.fields, model);
  // Every countdown part the file leaves must be writable as the clock holds it.
  for (const Field<DisplayModel>& field : fields) {
    if (field.path.starts_with("countdown")) {
      CheckHeld(fields, patch.fields, model, field.path, Path(Section::Display, field.path), problems);
    }
  }
  // The unit and alternation apply only on a clock that reports a sensor; on any other clock,
  // giving one of them is an error.
  if (was.sensor) {
    CheckHeld(fields, patch.fields, model, "unit", "display.unit", problems);
    LayAlternation(was, model, patch, problems);
  } else {
    for (std::string_view key : {"unit", "timeOnly", "timeSeconds", "humitureSeconds"}) {
      if (IsGiven(fields, patch.fields, key)) {
        problems.push_back(Path(Section::Display, key) + ": this clock has no humiture sensor");
      }
    }
  }
  // The radio id is checked whether or not the radio is on.
  CheckHeld(fields, patch.fields, model, "radio.id", "display.radio.id", problems);
  if (!problems.empty()) return Joined(problems);
  return std::get<ClockFrame>(EncodeDisplay(model));
}

// ---------------------------------------------------------------------------
// text

// Choosing "Alternate(s):" selects the list's first entry; "Roll" empties it.
Built BuildText(const ClockRecord& record, const SectionPatch& patch, CodePage cp) {
  const auto fields = TextFields();
  Problems problems;
  const TextModel was = DecodeText(record, cp);
  TextModel model = was;
  LayAll(fields, patch.fields, model);
  const bool seconds = IsGiven(fields, patch.fields, "alternateSeconds");
  // When the mode changes and the seconds are not given, they are set: the list's first entry for
  // alternate, 0 for roll.
  if (model.alternate != was.alternate && !seconds) {
    model.alternateSeconds = model.alternate ? kAlternateList.first : 0;
  }
  if (!model.alternate) {
    if (seconds) {
      problems.push_back(NotUsedProblem("text.alternateSeconds", "the mode is \"roll\"", "\"mode\": \"alternate\""));
    }
  } else if (was.alternate) {
    CheckHeld(fields, patch.fields, model, "alternateSeconds", "text.alternateSeconds", problems);
  }
  // The field's width comes from the clock's own longText, which the file cannot change.
  const DisplayTextForm form = model.longText ? DisplayTextForm::Long : DisplayTextForm::Short;
  CheckTextFits("text.text", model.text, IsGiven(fields, patch.fields, "text"), DisplayTextFieldBytes(form),
                static_cast<std::size_t>(DisplayTextLimit(model.longText)), cp, problems);
  if (!problems.empty()) return Joined(problems);
  return std::get<ClockFrame>(EncodeText(model, cp));
}

// ---------------------------------------------------------------------------
// bells

Built BuildBells(const ClockRecord& record, const SectionPatch& patch, CodePage) {
  const auto fields = BellFields();
  Problems problems;
  BellsModel model = DecodeBells(record);
  // Null for each bell the file leaves out, so the checks below can tell those bells apart.
  std::array<const Given*, kBells> entries{};
  for (const auto& [bell, given] : patch.bells) {
    // Bell numbers from a read patch are 1 to 30, so this position is 0 to 29.
    const auto position = static_cast<std::size_t>(bell - 1);
    entries[position] = &given;
    LayAll(fields, given, model.bells[position]);
  }
  // An empty list, standing in for the given fields of every bell the file leaves out.
  static const Given kNothing;
  // All 30 bells are checked, not just those given, because the frame carries every bell.
  for (std::size_t position = 0; position < kBells; ++position) {
    const Given& given = entries[position] != nullptr ? *entries[position] : kNothing;
    const std::string where = "bells: bell " + std::to_string(position + 1);
    CheckHeld(fields, given, model.bells[position], "time", where + " time", problems);
    CheckHeld(fields, given, model.bells[position], "duration", where + " duration", problems);
  }
  if (!problems.empty()) return Joined(problems);
  const Encoded encoded = EncodeBells(model);
  // A bell refusal returns alone, as the pages' message, without a path prefix.
  if (const auto* refused = std::get_if<Refused>(&encoded)) return RefusalText(*refused);
  return std::get<ClockFrame>(encoded);
}

// ---------------------------------------------------------------------------
// Each section's walk

template <class Model>
void CheckFields(std::span<const Field<Model>> fields, Section section, const Json& json, Walk& walk) {
  // The section name starts every problem path, as in "basic.dst.start.hour".
  CheckObject(fields, json, std::string(SectionName(section)), "", walk);
}

// All 30 bells are printed, each an object whose "bell" is its number, 1 to 30, along with its
// printed fields.
Json BellsJson(const BellsModel& model) {
  Json bells = Json::array();
  for (std::size_t position = 0; position < kBells; ++position) {
    Json bell = Json::object();
    bell["bell"] = position + 1;
    const Json fields = PrintFields(BellFields(), model.bells[position]);
    for (const auto& [key, value] : fields.items()) bell[key] = value;
    bells.push_back(std::move(bell));
  }
  return bells;
}

// The schema of an object level of a table: its keys in table order, each a
// field or a nested object; no other key.
template <class Model>
Json ObjectSchema(std::span<const Field<Model>> fields, std::string_view prefix) {
  // Mirrors CheckObject: the same keys, nested objects for the same prefixes, and no other key
  // allowed.
  Json properties = Json::object();
  for (std::string_view key : KeysAt(fields, prefix)) {
    const std::string full = std::string(prefix) + std::string(key);
    const std::size_t row = RowOf(fields, full);
    if (row == kNoRow) {
      properties[std::string(key)] = ObjectSchema(fields, full + ".");
      continue;
    }
    const Field<Model>& field = fields[row];
    Json value = DomainSchema(field.domain);
    if (field.count != 0) {
      // Lists accept 1 to count entries, the same bounds CheckLeaf enforces.
      value = {{"type", "array"}, {"items", value}, {"minItems", 1}, {"maxItems", field.count}};
    }
    // A nullable field also accepts null, which CheckLeaf skips.
    if (field.nullable) value = {{"anyOf", Json::array({value, Json{{"type", "null"}}})}};
    if (field.access == Access::ReadOnly) value["readOnly"] = true;
    properties[std::string(key)] = std::move(value);
  }
  return {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
}

// Bell entries are the bell table's object with a required "bell" number added, at most 30 per
// list, as CheckBells requires.
Json BellsSchema() {
  Json entry = ObjectSchema(BellFields(), "");
  Json properties = {{"bell", DomainSchema(kBellNumber)}};
  for (auto& [key, value] : entry["properties"].items()) properties[key] = value;
  entry["properties"] = properties;
  entry["required"] = Json::array({"bell"});
  return {{"type", "array"}, {"items", entry}, {"maxItems", kBells}};
}

// Which table row a leaf path ("dst.start.hour", "servers[2]") is.
template <class Model>
const Field<Model>* FieldAt(std::span<const Field<Model>> fields, std::string_view path) {
  // The index is cut off, so "servers[2]" finds the "servers" row.
  path = path.substr(0, path.find('['));
  const std::size_t row = RowOf(fields, path);
  return row == kNoRow ? nullptr : &fields[row];
}

template <class Model>
bool Planned(std::span<const Field<Model>> fields, const Model& after, std::string_view path) {
  const Field<Model>* field = FieldAt(fields, path);
  // A path with no row, such as a bell's "bell" number, is kept in the plan.
  if (field == nullptr) return true;
  if (field->access == Access::ReadOnly) return false;
  // A row with no `matters` test always counts; otherwise it counts only while the new model
  // passes the test.
  return field->matters == nullptr || field->matters(after);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sections

std::string_view SectionName(Section section) { return kSectionNames[static_cast<std::size_t>(section)]; }

// A name outside the six gives nothing.
std::optional<Section> SectionNamed(std::string_view name) {
  for (Section section : kAllSections) {
    if (SectionName(section) == name) return section;
  }
  return std::nullopt;
}

// Only the system section has no modify frame.
bool SectionWritable(Section section) { return section != Section::System; }

std::vector<std::uint8_t> SectionQueries(Section section) {
  return {kSectionQueries[static_cast<std::size_t>(section)]};
}

// Prints the variant's held model with its own table; bells go through BellsJson instead.
Json ModelToJson(const SectionModel& model) {
  struct Printer {
    Json operator()(const BasicModel& m) const { return PrintFields(BasicFields(), m); }
    Json operator()(const NtpModel& m) const { return PrintFields(NtpFields(), m); }
    Json operator()(const DisplayModel& m) const { return PrintFields(DisplayFields(), m); }
    Json operator()(const TextModel& m) const { return PrintFields(TextFields(), m); }
    Json operator()(const BellsModel& m) const { return BellsJson(m); }
    Json operator()(const SystemModel& m) const { return PrintFields(SystemFields(), m); }
  };
  return std::visit(Printer{}, model);
}

Json SectionToJson(const ClockRecord& record, Section section, CodePage cp) {
  return ModelToJson(DecodeSection(record, section, cp));
}

std::variant<SectionPatch, std::vector<std::string>> ReadSectionPatch(Section section, const Json& fields) {
  SectionPatch patch{.section = section, .fields = {}, .bells = {}, .objects = {}};
  // A null section gives a patch with nothing given, which builds a frame that writes the clock's
  // values back.
  if (fields.is_null()) return patch;
  Walk walk;
  switch (section) {
    case Section::Basic:
      CheckFields(BasicFields(), section, fields, walk);
      break;
    case Section::Ntp:
      CheckFields(NtpFields(), section, fields, walk);
      break;
    case Section::Display:
      CheckFields(DisplayFields(), section, fields, walk);
      break;
    case Section::Text:
      CheckFields(TextFields(), section, fields, walk);
      break;
    case Section::Bells:
      // Bells fill patch.bells directly; patch.fields and patch.objects stay empty for them.
      CheckBells(fields, walk, patch);
      break;
    case Section::System:
      CheckFields(SystemFields(), section, fields, walk);
      break;
  }
  // Any problem keeps the whole patch back, so a frame is never built from a partly good file.
  if (!walk.problems.empty()) return std::move(walk.problems);
  patch.fields = std::move(walk.given);
  patch.objects = std::move(walk.objects);
  return patch;
}

std::vector<std::string> CheckSectionJson(Section section, const Json& fields) {
  auto read = ReadSectionPatch(section, fields);
  if (auto* problems = std::get_if<std::vector<std::string>>(&read)) return std::move(*problems);
  return {};
}

std::variant<ClockFrame, std::string> BuildSectionFrame(const ClockRecord& current, const SectionPatch& patch,
                                                        CodePage cp) {
  switch (patch.section) {
    case Section::Basic:
      return BuildBasic(current, patch, cp);
    case Section::Ntp:
      return BuildNtp(current, patch, cp);
    case Section::Display:
      return BuildDisplay(current, patch, cp);
    case Section::Text:
      return BuildText(current, patch, cp);
    case Section::Bells:
      return BuildBells(current, patch, cp);
    // Falls through to the refusal below.
    case Section::System:
      break;
  }
  return std::string(SectionName(patch.section)) + ": read only; nothing of it can be written";
}

std::variant<ClockFrame, std::string> BuildSectionFrame(const ClockRecord& current, Section section, const Json& fields,
                                                        CodePage cp) {
  // Checked before reading, so a system section is refused whatever its fields.
  if (!SectionWritable(section)) {
    return std::string(SectionName(section)) + ": read only; nothing of it can be written";
  }
  auto read = ReadSectionPatch(section, fields);
  if (auto* problems = std::get_if<std::vector<std::string>>(&read)) return Joined(*problems);
  return BuildSectionFrame(current, std::get<SectionPatch>(read), cp);
}

bool FieldPlanned(const SectionModel& after, std::string_view path) {
  // Drops the section name: "basic.dst.start.hour" gives "dst.start.hour", and "bells[3].time"
  // gives "3].time".
  const std::size_t dot = path.find_first_of(".[");
  const std::string_view within = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  struct Planner {
    std::string_view path;
    bool operator()(const BasicModel& m) const { return Planned(BasicFields(), m, path); }
    bool operator()(const NtpModel& m) const { return Planned(NtpFields(), m, path); }
    bool operator()(const DisplayModel& m) const { return Planned(DisplayFields(), m, path); }
    bool operator()(const TextModel& m) const { return Planned(TextFields(), m, path); }
    bool operator()(const BellsModel& m) const {
      // "bells[3].time": the bell's field within its entry.
      const std::size_t close = path.find("].");
      if (close == std::string_view::npos) return true;
      const std::size_t position = static_cast<std::size_t>(std::atoi(std::string(path.substr(0, close)).c_str()));
      // An index outside 0 to 29 is kept rather than looked up.
      if (position >= kBells) return true;
      return Planned(BellFields(), m.bells[position], path.substr(close + 2));
    }
    // The system section is never written, so none of its fields is planned.
    bool operator()(const SystemModel&) const { return false; }
  };
  return std::visit(Planner{within}, after);
}

Json SectionSchema(Section section) {
  switch (section) {
    case Section::Basic:
      return ObjectSchema(BasicFields(), "");
    case Section::Ntp:
      return ObjectSchema(NtpFields(), "");
    case Section::Display:
      return ObjectSchema(DisplayFields(), "");
    case Section::Text:
      return ObjectSchema(TextFields(), "");
    case Section::Bells:
      return BellsSchema();
    case Section::System:
      // Falls through to the system table's schema below.
      break;
  }
  return ObjectSchema(SystemFields(), "");
}

}  // namespace marindo
