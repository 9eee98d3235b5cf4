// The Radiance reader's parallel decoder against its straight reference, bit for bit: pixels,
// the count written, the outcome with its numbers and where an accepted file is left, on whole,
// broken, cut and switching files, with block ends at every place a small block puts them, on 1
// to 15 workers.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image/worker_pool.h"
#include "picture/rgbe_reader.h"
#include "tests/picture/picture_bytes.h"

namespace {

// Pixels that make runs, literals of every length and black pixels under noisy mantissas.
std::vector<rgbe> noisy_row(std::int32_t width, std::int32_t y) {
  std::vector<rgbe> row;
  std::uint32_t state = static_cast<std::uint32_t>(y) * 2654435761u + 7;
  for (std::int32_t x = 0; x < width; ++x) {
    state = state * 1664525u + 1013904223u;
    const bool held = (x / 9 + y) % 3 == 0;
    const auto v = static_cast<std::uint8_t>(held ? 90 + y % 7 : state >> 24);
    row.push_back({v, static_cast<std::uint8_t>(state >> 16), static_cast<std::uint8_t>(x),
                   static_cast<std::uint8_t>(held ? 131 : (state >> 28) * 16)});
  }
  return row;
}

bytes rle_picture(std::int32_t width, std::int32_t height) {
  bytes data;
  for (std::int32_t y = 0; y < height; ++y) append(data, rle_scanline(noisy_row(width, y)));
  return data;
}

// The byte offset at which scanline y starts in rle_picture(width, ...).
std::size_t scanline_offset(std::int32_t width, std::int32_t y) {
  return rle_picture(width, y).size();
}

struct decode_result {
  read_outcome outcome;
  std::size_t written = 0;
  std::size_t left = 0;
  std::vector<color> pixels;
};

// A store prefilled with a pattern that no decoded pixel has, one spare pixel behind it.
decode_result run_decoder(bool parallel, const bytes& data, std::int32_t width, std::int32_t height,
                          std::size_t block_size) {
  decode_result r;
  r.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 1,
                  color{-1.5f, -2.5f, -3.5f});
  byte_reader file(data.data(), data.size());
  r.outcome = parallel
                  ? decode_rgbe_pixels(file, width, height, r.pixels.data(), r.written, block_size)
                  : decode_rgbe_pixels_reference(file, width, height, r.pixels.data(), r.written);
  r.left = file.available();
  return r;
}

void expect_same_decoding(const bytes& data, std::int32_t width, std::int32_t height,
                          std::size_t block_size) {
  const decode_result want = run_decoder(false, data, width, height, 0);
  const decode_result got = run_decoder(true, data, width, height, block_size);
  EXPECT_EQ(got.outcome.reason, want.outcome.reason);
  EXPECT_EQ(got.outcome.numbers, want.outcome.numbers);
  EXPECT_EQ(got.written, want.written);
  // Where a refused file is left does not matter: nothing reads it further.
  if (!want.outcome.refused()) {
    EXPECT_EQ(got.left, want.left);
  }
  ASSERT_EQ(got.pixels.size(), want.pixels.size());
  for (std::size_t i = 0; i < want.pixels.size(); ++i) {
    if (std::memcmp(&got.pixels[i], &want.pixels[i], sizeof(color)) != 0) {
      ADD_FAILURE() << "pixel " << i << " of " << want.pixels.size() - 1 << " differs";
      return;
    }
  }
}

struct file_case {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  bytes data;
};

void PrintTo(const file_case& c, std::ostream* os) {
  *os << c.name;
}

// Copies data with bytes [at, at + old_size) replaced by replacement.
bytes spliced(bytes data, std::size_t at, std::size_t old_size, const bytes& replacement) {
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + old_size));
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), replacement.begin(),
              replacement.end());
  return data;
}

bytes joined(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& part : parts) append(out, part);
  return out;
}

bytes cut(bytes data, std::size_t size) {
  data.resize(size);
  return data;
}

std::vector<file_case> file_cases() {
  const bytes p61 = rle_picture(61, 23);
  const std::size_t mid = scanline_offset(61, 11);
  // A scanline made of one broken piece at the front: the rest of the file does not matter.
  const auto broken_at_11 = [&](const bytes& piece) {
    bytes broken = scanline_header(61);
    append(broken, piece);
    return spliced(p61, mid, scanline_offset(61, 12) - mid, broken);
  };
  bytes flat_switch = cut(p61, mid);
  for (std::int32_t y = 11; y < 23; ++y) append(flat_switch, flat_pixels(noisy_row(61, y)));
  flat_switch[mid] = 0x01;
  bytes flat_trailing = flat_switch;
  append(flat_trailing, text("trailing bytes"));
  bytes flat_short = cut(flat_switch, flat_switch.size() - 4 * 61 * 3 - 2);
  bytes trailing = p61;
  append(trailing, text("after the last scanline"));
  return {
      {"width 8, the narrowest run-length width", 8, 40, rle_picture(8, 40)},
      {"odd width and height", 61, 23, p61},
      {"widths around a full run", 127, 3, rle_picture(127, 3)},
      {"width 129", 129, 5, rle_picture(129, 5)},
      {"one scanline", 1001, 1, rle_picture(1001, 1)},
      {"the widest run-length width", 32767, 2, rle_picture(32767, 2)},
      {"bytes after the last scanline stay unread", 61, 23, trailing},
      {"a run past the plane in the middle", 61, 23, broken_at_11(run(62, 5))},
      {"a literal past the plane in the middle", 61, 23,
       broken_at_11(joined({run(60, 1), literal({1, 2})}))},
      {"a zero count in the middle", 61, 23, broken_at_11(bytes{0x00, 7})},
      {"another width in the middle", 61, 23, spliced(p61, mid, 4, scanline_header(60))},
      {"a flat switch in the middle", 61, 23, flat_switch},
      {"a flat switch with bytes after the picture", 61, 23, flat_trailing},
      {"a flat switch whose pixels end early", 61, 23, flat_short},
      {"the file ends before the last scanline", 61, 23, cut(p61, scanline_offset(61, 22))},
      {"the file ends inside the last scanline", 61, 23, cut(p61, p61.size() - 1)},
      {"the file ends inside a scanline header", 61, 23, cut(p61, mid + 3)},
      {"the file ends after the header", 61, 23, bytes{}},
  };
}

class rgbe_parallel_file_test : public testing::TestWithParam<file_case> {
 protected:
  void TearDown() override { set_worker_count(0); }
};

// Blocks as small as one longest scanline (nearly every scanline on a block end of its own), a
// few scanlines, and the default (the whole file in one block).
TEST_P(rgbe_parallel_file_test, matches_the_reference_for_every_block_size_and_worker_count) {
  const file_case& c = GetParam();
  for (std::size_t workers : {1, 2, 3, 7, 15}) {
    set_worker_count(workers);
    for (std::size_t block_size : {std::size_t{1}, std::size_t{4096}, rgbe_block_size}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, block " << block_size);
      expect_same_decoding(c.data, c.width, c.height, block_size);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(cases, rgbe_parallel_file_test, testing::ValuesIn(file_cases()));

// A cut at every byte of a small file: the refusal names the same scanline and cause, and the
// store holds the same whole scanlines.
TEST(rgbe_parallel_decode, every_cut_matches_the_reference) {
  const bytes whole = rle_picture(13, 9);
  set_worker_count(4);
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(testing::Message() << "cut at " << size << " of " << whole.size());
    expect_same_decoding(cut(whole, size), 13, 9, 1);
    expect_same_decoding(cut(whole, size), 13, 9, rgbe_block_size);
  }
  set_worker_count(0);
}

// Every worker count from 1 to 15 on a picture tall enough to give each worker scanlines of its
// own, with a refusal in its last scanline.
TEST(rgbe_parallel_decode, every_worker_count_matches_the_reference) {
  const std::int32_t width = 700;
  const std::int32_t height = 97;
  const bytes whole = rle_picture(width, height);
  const std::size_t last = scanline_offset(width, height - 1);
  bytes broken = whole;
  broken[last + 4] = 0x00;
  for (std::size_t workers = 1; workers <= 15; ++workers) {
    set_worker_count(workers);
    SCOPED_TRACE(testing::Message() << workers << " workers");
    expect_same_decoding(whole, width, height, 8192);
    expect_same_decoding(broken, width, height, 8192);
  }
  set_worker_count(0);
}

}  // namespace
