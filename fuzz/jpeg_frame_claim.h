// For the fuzz targets that reach the JPEG reader: whether an input's frame header claims more
// pixels than a fuzzing run can afford. A progressive or arithmetic-coded file of a few bytes can
// make a whole picture of its claimed size out of empty scans, so an input that claims hundreds of
// millions of pixels fills gigabytes and passes the fuzzer's memory limit without reaching any new
// code; the targets pass such inputs over. The size limit's tests cover these claims.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_jpeg {

// The most pixels an input may claim: a store of 48 MiB.
inline constexpr std::uint64_t most_pixels = std::uint64_t{1} << 22;

// Whether any start-of-frame marker (FF C0 to FF CF, but for C4, C8 and CC, which are not frames)
// in the input is followed by a height and width whose product passes most_pixels. Every such
// marker counts, wherever it stands: the reader's libjpeg takes the first it meets in the marker
// stream, which a scan of the bytes cannot tell apart from data.
inline bool claims_a_huge_frame(const std::uint8_t* data, std::size_t size) {
  // FF Cn, a 2-byte length, the precision, then height and width, 2 bytes each.
  for (std::size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0xFF) continue;
    const std::uint8_t marker = data[i + 1];
    if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
      continue;
    const std::uint64_t height = std::uint64_t{data[i + 5]} << 8 | data[i + 6];
    const std::uint64_t width = std::uint64_t{data[i + 7]} << 8 | data[i + 8];
    if (height * width > most_pixels) return true;
  }
  return false;
}

}  // namespace fuzz_jpeg
