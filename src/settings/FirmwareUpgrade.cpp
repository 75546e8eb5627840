/*
 * Supplies the parts of a firmware upgrade that need no window. It checks a chosen path's
 * extension against the clock's platform and gives the matching refusal and chooser filter. It
 * also builds the announcement frame and formats the progress and counter texts. Progress counts
 * 512-byte blocks: ProgressBarScaleFor derives an int range from the file length, and Position
 * maps a block number into that range.
 */
#include "settings/FirmwareUpgrade.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace marindo {
namespace {

constexpr std::uint64_t kBlockSize = 512;
constexpr std::uint64_t kIntMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The clocks' operators know the numbers as the old 32-bit program printed
// them; 64-bit counts print the same for every file it could handle.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // snprintf returns the length the whole text would take, so a longer result is cut to the 127
  // characters the buffer held; an encoding error gives an empty string.
  std::array<char, 128> text{};
  const int written = std::snprintf(text.data(), text.size(), format, args...);
  if (written < 0) return {};
  return std::string(text.data(), std::min(static_cast<std::size_t>(written), text.size() - 1));
}

}  // namespace

bool FirmwareTypeAccepted(std::string_view path, bool newPlatform) {
  if (newPlatform) return Contains(path, ".tar");
  return Contains(path, ".bin") || Contains(path, ".hex");
}

const char* FirmwareTypeRefusal(bool newPlatform) {
  return newPlatform ? "Only type of .tar firmware files is supported"
                     : "Only type of .bin/.hex firmware files are supported";
}

const char* FirmwareFileFilter(bool newPlatform) {
  return newPlatform ? "*.tar (*.tar)" : "*.bin (*.bin);;*.hex (*.hex)";
}

ClockFrame BuildUpgradeAnnouncement() {
  const std::array<std::uint8_t, 2> payload{code::kUpgradeAnnouncement, 0x01};
  return ClockFrame::Build(payload);
}

std::string BlockProgressText(std::uint64_t block, std::uint64_t fileLength) {
  // Example: block 10 of a 10240-byte file gives 5120 bytes sent and 50.00 %.
  const std::uint64_t sent = block * kBlockSize;
  // A file that shrank while it was sent must not divide by zero.
  const float percent = fileLength == 0 ? 0.0f : static_cast<float>(sent) / static_cast<float>(fileLength) * 100.0f;
  return Format("Block# %" PRIu64 " , Size#%" PRIu64 " bytes ( %.2f %% )", block, sent, static_cast<double>(percent));
}

std::string FinishProgressText(std::uint64_t block, std::uint64_t bytesTransferred) {
  return Format("Block# %" PRIu64 " , Size#%" PRIu64 " bytes ( %d %% )", block, bytesTransferred, 100);
}

std::string UpgradeCounterText(std::uint64_t upgradeCount) { return Format("Total Update: %" PRIu64, upgradeCount); }

int ProgressBarScale::Position(std::uint64_t block) const {
  // Capped at INT_MAX so the cast to int cannot wrap.
  return static_cast<int>(std::min(block / blocksPerStep, kIntMax));
}

ProgressBarScale ProgressBarScaleFor(std::uint64_t fileLength) {
  const std::uint64_t blocks = fileLength / kBlockSize;
  ProgressBarScale scale;
  // Example: 3 × INT_MAX blocks give 4 blocks per step and a maximum of about 1.61e9; a
  // 1,000,000-byte file gives 1953 blocks, one per step.
  scale.blocksPerStep = blocks > kIntMax ? blocks / kIntMax + 1 : 1;
  scale.maximum = static_cast<int>(blocks / scale.blocksPerStep);
  return scale;
}

}  // namespace marindo
