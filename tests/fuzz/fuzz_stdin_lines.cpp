// The stdin reader and number-pair parser of the batch tool: any byte stream is split into the same lines
// as a plain split at "\n", long lines are flagged, and a parsed pair is always two finite numbers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli/light/LightSupport.h"

namespace {

constexpr size_t kBufferSize = 64;  // small, so that refills and long-line skipping are exercised
constexpr size_t kMaxLine = 40;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaro::cli;
  if (size == 0) return 0;
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!stream) return 0;
  TLineReader reader(stream, kBufferSize, kMaxLine);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t position = 0;
  std::string_view line;
  bool tooLong = false;
  while (reader.Next(line, tooLong)) {
    Check(position < input.size());
    size_t end = input.find('\n', position);
    if (end == std::string_view::npos) end = input.size();
    std::string_view expected = input.substr(position, end - position);
    if (!expected.empty() && expected.back() == '\r') expected.remove_suffix(1);
    position = end + 1;
    Check(tooLong == (expected.size() > kMaxLine));
    Check(tooLong ? line.empty() : line == expected);
    double first = 0, second = 0;
    if (ParseNumberPair(line, first, second)) Check(std::isfinite(first) && std::isfinite(second));
    IsBlankLine(line);
  }
  Check(position >= input.size());
  std::fclose(stream);
  return 0;
}
