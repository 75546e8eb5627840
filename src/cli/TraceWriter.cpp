/*
 * Turns link frame events and TFTP packet events into one-line text traces and writes each line to
 * a shared stream. FrameTraceLine reads the frame's code byte and checks its checksum with
 * AcceptDatagram. Only for a frame that passes does it decode the payload into JSON fields,
 * drawing on the command and section tables: a search reply, a stored section or the settings a
 * modify frame carries. TftpTraceLine builds its line the same way from the TFTP opcode. Frame and
 * Packet hand their lines to Write, which serialises output under the writer's mutex.
 */
#include "cli/TraceWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "link/ClockFrame.h"
#include "link/CommandCodes.h"
#include "link/ReplyDecoders.h"
#include "platform/Ipv4.h"
#include "settings/SettingsJson.h"
#include "tftp/TftpPackets.h"

namespace marindo {
namespace {

// "2026-12-11T09:01:02.345678Z": UTC, so that traces taken in several time
// zones line up.
std::string TimeText(std::chrono::system_clock::time_point at) {
  // Whole microseconds since 1970 are split into seconds for gmtime_r and a six-digit fraction:
  // 1500000 µs gives second 1 and .500000.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // Room for any int the fields could hold, so that nothing is ever cut.
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros % 1000000));
  return text.data();
}

std::string CodeText(std::uint8_t code) {
  std::array<char, 8> text{};
  // Two upper-case hex digits, so code 5 gives 0x05.
  std::snprintf(text.data(), text.size(), "0x%02X", code);
  return text.data();
}

// The command table's name, one word: "basic-settings".
std::string CodeName(std::uint8_t code) {
  // A code the command table lacks reads as unknown. Otherwise spaces become hyphens, so the name
  // stays one field of the line.
  const Command* command = CommandOf(code);
  if (command == nullptr) return "unknown";
  std::string name(command->name);
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// Text from a clock may be in any code page; the trace stays valid UTF-8.
std::string Compact(const Json& fields) { return fields.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Section> SectionOfQuery(std::uint8_t code) {
  // Returns the first section whose query codes include this code, or nullopt for a code that
  // queries no section.
  for (Section section : kAllSections) {
    const std::vector<std::uint8_t> queries = SectionQueries(section);
    if (std::ranges::find(queries, code) != queries.end()) return section;
  }
  return std::nullopt;
}

Json SearchReplyFields(std::span<const std::uint8_t> payload, CodePage codePage) {
  const std::optional<SearchReply> reply = ReadSearchReply(payload);
  if (!reply) return Json::object();
  // The serial is a fixed array. strnlen stops at its first zero, or at its end when it holds
  // none.
  const std::string serial(reply->serial.data(), strnlen(reply->serial.data(), reply->serial.size()));
  std::array<char, 16> firmware{};
  // The minor version takes two digits, so 2 and 5 give 2.05.
  std::snprintf(firmware.data(), firmware.size(), "%u.%02u", unsigned{reply->firmwareMajor},
                unsigned{reply->firmwareMinor});
  return Json{{"serial", FromCodePage(serial, codePage)}, {"firmware", firmware.data()}};
}

// What a received frame says, as far as the trace can tell it in a line.
Json ReceivedFields(const FrameEvent& event, std::span<const std::uint8_t> payload, CodePage codePage) {
  const std::uint8_t code = payload[0];
  switch (HandlingOf(code)) {
    case ReplyHandling::Search:
      return SearchReplyFields(payload, codePage);
    case ReplyHandling::ModifyResult:
      // The applied flag is shown only for a modify result that answered an exchange or was
      // handled. Other fates show no fields.
      if (event.fate != FrameFate::Answer && event.fate != FrameFate::Handled) break;
      return Json{{"applied", event.accepted}};
    case ReplyHandling::Stored:
      // A stored reply shows the whole section of the clock's record as it stands after the store;
      // the section is found from the reply's code.
      if (!event.stored || event.record == nullptr) break;
      if (const std::optional<Section> section = SectionOfQuery(code)) {
        return SectionToJson(*event.record, *section, codePage);
      }
      break;
    default:
      break;
  }
  return Json::object();
}

// The settings a modify frame carries, where it lays them out as the reply
// to the section's query does: basic settings, NTP servers, bells, text.
// The display settings' modify frame has a layout of its own and shows none.
Json SentFields(std::span<const std::uint8_t> payload, std::uint8_t lengthByte, CodePage codePage) {
  struct Pair {
    std::uint8_t modify;
    std::uint8_t query;
    Section section;
  };
  constexpr std::array<Pair, 4> kSameLayout{{{code::kModifyBasic, code::kQueryBasic, Section::Basic},
                                             {code::kModifyServers, code::kQueryServers, Section::Ntp},
                                             {code::kModifyBells, code::kQueryBells, Section::Bells},
                                             {code::kModifyText, code::kQueryText, Section::Text}}};
  // Any modify code outside these four, the display settings' among them, shows no fields.
  const auto* pair = std::ranges::find(kSameLayout, payload[0], &Pair::modify);
  if (pair == kSameLayout.end()) return Json::object();
  std::vector<std::uint8_t> asReply(payload.begin(), payload.end());
  // Swapping in the query code lets StoreReply parse the modify payload into a scratch record,
  // since both share a layout. A payload it rejects shows no fields.
  asReply[0] = pair->query;
  ClockRecord written;
  if (!StoreReply(asReply, lengthByte, written)) return Json::object();
  Json fields = SectionToJson(written, pair->section, codePage);
  // What the clock reports of itself is no part of what was written.
  if (pair->section == Section::Text) fields.erase("limit");
  return fields;
}

// "ok-high-first" for a checksum the link took in the order some clocks send
// it, which is not the order the tool sends.
std::string ChecksumText(bool framed, bool checked, bool highFirst) {
  // A frame is unframed when its size differs from the bytes held or falls under the smallest
  // frame; its checksum is then not judged.
  if (!framed) return "-";
  if (!checked) return "bad";
  return highFirst ? "ok-high-first" : "ok";
}

std::string SendText(int send, int sends) {
  // Send 0 is a plain send; send 2 of 3 reads "send 2/3".
  if (send == 0) return "send";
  return "send " + std::to_string(send) + "/" + std::to_string(sends);
}

// "listed" only where the reply made or refreshed a record.
std::string ListingText(Listing listing) {
  switch (listing) {
    case Listing::Added:
      return "listed";
    case Listing::Refreshed:
      return "listed again";
    case Listing::NoSerial:
      return "not listed: no serial";
    case Listing::Unasked:
      return "not listed: no search under way asked this address";
    case Listing::Full:
      return "not listed: the search holds the most clocks it keeps";
    // None, and any value outside the enum, read as plain "not listed".
    case Listing::None:
      break;
  }
  return "not listed";
}

std::string HandledText(const FrameEvent& event, std::uint8_t code) {
  const std::string from = FormatIpv4(event.ip);
  std::string what;
  switch (HandlingOf(code)) {
    // A search reply returns here without the "stray" prefix that every other handled frame gets
    // below.
    case ReplyHandling::Search:
      return "search reply: " + from + " " + ListingText(event.listing);
    case ReplyHandling::Stored:
      if (event.stored) {
        what = "stored into the record of " + from;
      } else if (event.record == nullptr) {
        what = "not stored: no record of " + from;
      } else {
        what = "not stored: shorter than its layout";
      }
      break;
    case ReplyHandling::ModifyResult:
      what = "no exchange waits for it";
      break;
    default:
      what = "nothing to do";
      break;
  }
  // The source port is named only when it differs from the clock's port.
  if (event.port != event.clockPort) {
    return "stray from port " + std::to_string(event.port) + ", not " + std::to_string(event.clockPort) + ": " + what;
  }
  return "stray: " + what;
}

std::string FateText(const FrameEvent& event, std::optional<std::uint8_t> code) {
  switch (event.fate) {
    case FrameFate::Sent:
      return SendText(event.send, event.sends);
    case FrameFate::Answer:
      return "answer to " + CodeText(event.requestCode) + " from " + FormatIpv4(event.ip);
    case FrameFate::Handled:
      // A frame too short to carry a code byte is described as code 0.
      return HandledText(event, code.value_or(0));
    case FrameFate::Stale:
      return "dropped: stale (waiting before the exchange began)";
    case FrameFate::Empty:
      return "dropped: empty";
    case FrameFate::Oversize:
      return "dropped: oversize";
    case FrameFate::TooShort:
      return "dropped: too short";
    case FrameFate::BadChecksum:
      return "dropped: bad checksum";
    case FrameFate::UnknownCode:
      return "dropped: unknown code";
  }
  return "";
}

// The TFTP request's file name, mode and options, each after its zero.
Json RequestFields(std::span<const std::uint8_t> packet, CodePage codePage) {
  std::vector<std::string> words;
  std::string word;
  // Skips the two opcode bytes and splits the rest at each zero. Bytes after the last zero form no
  // word and are dropped.
  for (std::uint8_t byte : packet.subspan(2)) {
    if (byte == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(byte));
    }
  }
  Json fields = Json::object();
  if (words.empty()) return fields;
  // Only the file name is converted from the code page. Mode and options stay as raw bytes, and
  // Compact replaces any that are not UTF-8.
  fields["file"] = FromCodePage(words[0], codePage);
  if (words.size() > 1) fields["mode"] = words[1];
  // Options come in name-value pairs: the words blksize and 512 become "blksize":"512". A name
  // left without a value is skipped.
  for (std::size_t i = 2; i + 1 < words.size(); i += 2) fields[words[i]] = words[i + 1];
  return fields;
}

Json TftpFields(std::span<const std::uint8_t> packet, CodePage codePage) {
  const std::optional<std::uint16_t> opcode = tftp::ReadOpcode(packet);
  const std::optional<std::uint16_t> block = tftp::ReadBlock(packet);
  // An unreadable opcode becomes 0 and falls to the default case, so such a packet shows no
  // fields.
  switch (static_cast<tftp::Opcode>(opcode.value_or(0))) {
    case tftp::Opcode::ReadRequest:
    case tftp::Opcode::WriteRequest:
      return RequestFields(packet, codePage);
    case tftp::Opcode::Data:
      if (!block) break;
      // The data count is the packet's length less the TFTP header.
      return Json{{"block", *block}, {"data", packet.size() - tftp::kHeaderSize}};
    case tftp::Opcode::Ack:
      if (!block) break;
      return Json{{"block", *block}};
    case tftp::Opcode::Error: {
      if (!block) break;
      const auto text = packet.subspan(tftp::kHeaderSize);
      // The message ends at its first zero, or at the packet's end if it has none. The value
      // ReadBlock gives is reported as the error code.
      const std::string message(text.begin(), std::find(text.begin(), text.end(), std::uint8_t{0}));
      return Json{{"error", *block}, {"message", FromCodePage(message, codePage)}};
    }
    default:
      break;
  }
  return Json::object();
}

std::string TftpOpcodeName(std::span<const std::uint8_t> packet) {
  const std::optional<std::uint16_t> opcode = tftp::ReadOpcode(packet);
  if (!opcode) return "-";
  switch (static_cast<tftp::Opcode>(*opcode)) {
    case tftp::Opcode::ReadRequest:
      return "RRQ";
    case tftp::Opcode::WriteRequest:
      return "WRQ";
    case tftp::Opcode::Data:
      return "DATA";
    case tftp::Opcode::Ack:
      return "ACK";
    case tftp::Opcode::Error:
      return "ERROR";
    case tftp::Opcode::OptionAck:
      return "OACK";
  }
  // An opcode outside the enum reads as its number, for example "opcode-9".
  return "opcode-" + std::to_string(*opcode);
}

std::string TftpFateText(const TftpEvent& event) {
  switch (event.fate) {
    case TftpFate::Sent:
      return SendText(event.send, event.sends);
    case TftpFate::Acknowledges:
      return "acknowledges the packet sent";
    case TftpFate::Stored:
      return "stored";
    case TftpFate::Repeated:
      return "stored before: acknowledged again";
    case TftpFate::OptionsTaken:
      return "options taken: acknowledged as block 0";
    case TftpFate::NotFromPeer:
      return "ignored: not from the transfer's address and port";
    case TftpFate::NotAnAnswer:
      return "ignored: no answer to the packet sent";
    case TftpFate::Oversize:
      return "dropped: oversize";
  }
  return "";
}

std::string Endpoint(std::uint32_t ip, std::uint16_t port) { return FormatIpv4(ip) + ":" + std::to_string(port); }

}  // namespace

std::string FrameTraceLine(const FrameEvent& event, CodePage codePage) {
  // Each line gives the time, send or recv, and the address and port. Then come the code in hex
  // with its name, the length, the checksum verdict, the fields as JSON and, after the arrow, the
  // fate.
  std::string line = TimeText(event.at) + (event.sent ? " send " : " recv ") + Endpoint(event.ip, event.port) + " ";
  const std::span<const std::uint8_t> bytes = event.bytes;
  std::optional<std::uint8_t> code;
  // The code byte follows the header; a datagram with nothing past the header shows "- -" in its
  // place.
  if (bytes.size() > ClockFrame::kHeaderSize) code = bytes[ClockFrame::kHeaderSize];
  line += code ? CodeText(*code) + " " + CodeName(*code) : std::string("- -");
  line += " len=" + std::to_string(event.size);
  // event.size is the datagram's length and bytes is what is held of it. Fields are decoded only
  // when the two agree and the checksum passes, so a cut-short or corrupt frame shows an empty
  // object.
  const bool framed = event.size == bytes.size() && bytes.size() >= ReceivedFrame::kMinSize;
  const bool checked = framed && AcceptDatagram(bytes).has_value();
  line += " crc=" + ChecksumText(framed, checked, event.checksumHighFirst);
  Json fields = Json::object();
  if (checked) {
    // Header and checksum off, whatever the length byte says.
    const auto payload = bytes.subspan(ClockFrame::kHeaderSize, bytes.size() - ClockFrame::kOverhead);
    // For a sent frame, bytes[3] is handed to StoreReply as the length byte.
    fields = event.sent ? SentFields(payload, bytes[3], codePage) : ReceivedFields(event, payload, codePage);
  }
  line += " fields=" + Compact(fields);
  line += " -> " + FateText(event, code);
  return line;
}

std::string TftpTraceLine(const TftpEvent& event, CodePage codePage) {
  // TFTP lines carry no checksum verdict, and their fields are read from the packet whatever its
  // fate.
  return TimeText(event.at) + (event.sent ? " send " : " recv ") + Endpoint(event.ip, event.port) + " tftp " +
         TftpOpcodeName(event.bytes) + " len=" + std::to_string(event.size) +
         " fields=" + Compact(TftpFields(event.bytes, codePage)) + " -> " + TftpFateText(event);
}

void TraceWriter::Frame(const FrameEvent& event) { Write(FrameTraceLine(event, codePage_)); }

void TraceWriter::Packet(const TftpEvent& event) { Write(TftpTraceLine(event, codePage_)); }

void TraceWriter::Write(const std::string& line) {
  // The lock keeps lines from concurrent callers whole, and the flush puts each line out as soon
  // as it is written.
  const std::lock_guard lock(mutex_);
  out_ << line << '\n';
  out_.flush();
}

}  // namespace marindo
