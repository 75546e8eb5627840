// Feeds arbitrary bytes, as a client might send them, to the search for the
// end of a request head and to the head parser, and checks that the two agree
// on where a head ends and that an accepted head holds only what the server
// can pass on safely.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "FuzzSupport.h"
#include "platform/HttpServer.h"

namespace {

using marindo::FindHeadEnd;
using marindo::HttpRefusal;
using marindo::HttpRequestHead;
using marindo::ParseRequestHead;
using marindo::fuzz::Check;

bool IsVisible(char c) { return static_cast<unsigned char>(c) >= 0x21 && static_cast<unsigned char>(c) <= 0x7E; }

bool AllVisible(std::string_view text) { return std::all_of(text.begin(), text.end(), IsVisible); }

// The server looks for the end on every read, so a head must be found
// where it ends and not before, however the bytes were split.
void EndIsStable(std::string_view input, std::size_t end) {
  Check(end >= 3 && end <= input.size());
  Check(input[end - 1] == '\n');
  Check(FindHeadEnd(input.substr(0, end)) == end);
  Check(!FindHeadEnd(input.substr(0, end - 1)).has_value());
}

void AcceptedHeadIsSafe(const HttpRequestHead& request) {
  Check(!request.method.empty() && AllVisible(request.method));
  Check(request.path == "*" || (!request.path.empty() && request.path.front() == '/'));
  Check(AllVisible(request.path) && AllVisible(request.query));
}

void RefusalIsKnown(const HttpRefusal& refusal) { Check(refusal.status == 400 || refusal.status == 505); }

void ParsesOrRefuses(std::string_view head) {
  const auto parsed = ParseRequestHead(head);
  if (const auto* request = std::get_if<HttpRequestHead>(&parsed)) {
    AcceptedHeadIsSafe(*request);
    // An accepted head ends at its blank line and nowhere earlier.
    Check(FindHeadEnd(head) == head.size());
  } else {
    RefusalIsKnown(std::get<HttpRefusal>(parsed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ParsesOrRefuses(input);
  if (const std::optional<std::size_t> end = FindHeadEnd(input)) {
    EndIsStable(input, *end);
    ParsesOrRefuses(input.substr(0, *end));
  }
  return 0;
}
