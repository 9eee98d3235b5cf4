// The view under a key sequence: a small picture, a view size and keys from the input, each key
// through the key table of ui/handle_input.cpp and each changed view through the render step, as
// the event loop runs them. Every render step, every row-split fill and every export image is
// compared byte for byte with the straight per-pixel loops kept as their reference, and the
// brightness steps with the straight tone pass; the first difference aborts.
//
// handle_input.cpp is linked as it is; what it calls on the window side is replaced here:
// DoSuperMethodA (no superclass: the key goes nowhere further), muiAreaData (no display area,
// so no mouse grab), SetAttrs and the full-screen calls (no window to close or fill the screen),
// the overlays' keys and the other picture's (nothing is drawn over the view, no other file is
// read) and save_view, whose requester and PNG file need the window side. save_view
// here is the part of the save flow between the requester and write_png: render_export_image,
// checked, then release_export_image.
//
// Input: picture width - 1, picture height - 1, view width - 1, view height - 1 (each mod 64),
// a flag byte, a split row, a key count n, n key pairs, then pixel bytes, repeated as often as
// the picture needs. Flags: bits 0-1 the pixel encoding (0 and 3: three raw floats, 1: four
// RGBE bytes, 2: a byte per channel with a few special values); bit 2 keeps the raw floats' signs;
// bit 3 leaves out the display tone; bit 4 turns the AVX2 paths off.
// A key pair (a, b): a & 15 picks the key; ((a >> 4) * 256 + b) % 300 + 1 is its repeat count.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/export_image.h"
#include "view/pixel_packing.h"
#include "view/render_view.h"
#include "view/stretch_fill.h"
#include "view/view_fill.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/tone_pass.h"
#include "image/zero_filled_store.h"
#include "math/avx2_switch.h"
#include "picture/argb_image.h"
#include "picture/rgbe_reader.h"
#include "platform/intuition.h"
#include "platform/muimaster.h"
#include "ui/handle_input.h"
#include "ui/open_request.h"
#include "ui/overlays.h"
#include "ui/picture_switch.h"
#include "ui/save_view.h"

namespace {

constexpr int max_side = 64;
constexpr int max_repeats = 300;
// Pixels computed per input (every path counted) before further keys are dropped: a long run
// of keys on a large view would otherwise take seconds for each input.
constexpr std::size_t pixel_budget = std::size_t{1} << 18;

std::size_t pixels_spent = 0;
std::size_t render_steps = 0;
std::int32_t split_seed = 0;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr,
               "fuzz_view: %s (render step %zu, mode %d, view %dx%d, picture %dx%d, yaw %a, "
               "pitch %a, focal length %a)\n",
               what, render_steps, render_mode, display_width, display_height, picture.width,
               picture.height, static_cast<double>(yaw), static_cast<double>(pitch),
               static_cast<double>(focal_length));
  std::abort();
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_color(const color& a, const color& b) {
  return same_bits(a.red, b.red) && same_bits(a.green, b.green) && same_bits(a.blue, b.blue);
}

// What a render step or an export leaves behind besides its pixels.
struct scratch_values {
  vector3 direction;
  color lightmap_lookup, spheremap_lookup, picture_lookup;
};

scratch_values scratch_now() {
  return {camera_ray.direction, lightmap.lookup, spheremap.lookup, picture.lookup};
}

void restore_scratch(const scratch_values& s) {
  camera_ray.direction = s.direction;
  lightmap.lookup = s.lightmap_lookup;
  spheremap.lookup = s.spheremap_lookup;
  picture.lookup = s.picture_lookup;
}

void expect_same_scratch(const scratch_values& fast, const scratch_values& straight,
                         const char* what) {
  if (!same_bits(fast.direction.x, straight.direction.x) ||
      !same_bits(fast.direction.y, straight.direction.y) ||
      !same_bits(fast.direction.z, straight.direction.z) ||
      !same_color(fast.lightmap_lookup, straight.lightmap_lookup) ||
      !same_color(fast.spheremap_lookup, straight.spheremap_lookup) ||
      !same_color(fast.picture_lookup, straight.picture_lookup)) {
    fail(what);
  }
}

void expect_same_pixels(const std::uint32_t* fast, const std::uint32_t* straight, std::size_t count,
                        const char* what) {
  for (std::size_t i = 0; i < count; ++i) {
    if (fast[i] != straight[i]) {
      std::fprintf(stderr, "fuzz_view: pixel %zu is 0x%08x, straight 0x%08x\n", i, fast[i],
                   straight[i]);
      fail(what);
    }
  }
}

std::size_t view_pixels() {
  return static_cast<std::size_t>(display_width) * static_cast<std::size_t>(display_height);
}

std::size_t picture_pixels() {
  return static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
}

// The picture as the straight tone pass leaves it, step for step beside the real one.
std::vector<color> shadow_picture;

// The row fills once more, their rows split in two at a row that moves with every step: any
// split must give the same bytes as one pass over all rows.
void fill_split(std::uint32_t* pixels) {
  const std::int32_t split =
      static_cast<std::int32_t>((static_cast<std::size_t>(split_seed) + render_steps) %
                                (static_cast<std::size_t>(display_height) + 1));
  if (render_mode == 0) {
    const std::vector<std::int32_t> columns = stretch_columns(picture.width, display_width);
    const stretch_fill_job job{picture.pixels,
                               picture.width,
                               picture.height,
                               columns.data(),
                               display_width,
                               display_height,
                               pixel_packing::display_rgb0};
    fill_stretched_rows(job, 0, split, pixels);
    fill_stretched_rows(job, split, display_height, pixels);
    return;
  }
  const matrix3& orientation = render_mode == 1 ? lightmap.orientation : spheremap.orientation;
  const view_fill_job job{picture.pixels, picture.width, picture.height,
                          orientation,    focal_length,  display_width,
                          display_height, render_mode,   pixel_packing::display_rgb0};
  fill_view_rows(job, 0, split, pixels);
  fill_view_rows(job, split, display_height, pixels);
}

// One pass of the event loop with redraw_needed set: render_view, then the same step through
// the reference loops from the same state, and the split fills.
void checked_render_step() {
  ++render_steps;
  pixels_spent += 3 * view_pixels();
  const std::int32_t pending = tone_request;
  const std::vector<std::uint32_t> before(display_buffer, display_buffer + view_pixels());
  const scratch_values start = scratch_now();

  render_view();

  // Check the brightness step against the straight tone pass.
  if (tone_request != 0) fail("render_view left a tone request pending");
  if (pending == 1 || pending == 2) {
    pixels_spent += 2 * picture_pixels();
    tone_pass_reference(shadow_picture.data(), shadow_picture.size(), 1.0f,
                        pending == 1 ? 2.0f : 0.5f);
  }
  for (std::size_t i = 0; i < shadow_picture.size(); ++i) {
    if (!same_color(picture.pixels[i], shadow_picture[i])) fail("tone step differs");
  }

  // Render the same step through the reference loops into a buffer of its own.
  const scratch_values fast_scratch = scratch_now();
  std::vector<std::uint32_t> straight = before;
  restore_scratch(start);
  std::uint32_t* const shown = display_buffer;
  display_buffer = straight.data();
  render_view_reference();
  display_buffer = shown;
  expect_same_pixels(display_buffer, straight.data(), straight.size(),
                     "render_view differs from render_view_reference");
  expect_same_scratch(fast_scratch, scratch_now(),
                      "render_view leaves other scratch values than render_view_reference");

  std::vector<std::uint32_t> split(view_pixels(), 0xA5C3E1F7u);
  fill_split(split.data());
  expect_same_pixels(split.data(), straight.data(), straight.size(),
                     "a split row fill differs from render_view_reference");
}

// A raw key through handle_input, then the rest of the event loop's pass.
void press(std::uint32_t input_class, std::uint16_t code, bool with_message) {
  IntuiMessage message;
  message.Class = input_class;
  message.Code = code;
  MUIP_HandleInput handle{{MUIM_HandleInput}, with_message ? &message : nullptr, 0};
  handle_input(nullptr, nullptr, reinterpret_cast<Msg>(&handle));
  if (redraw_needed == 1) checked_render_step();
  redraw_needed = 0;
}

constexpr std::uint16_t table_codes[] = {0x21, 0x4F, 0x4E, 0x4C, 0x4D,
                                         0x31, 0x32, 0x33, 0x34, 0x40};

void run_key(std::uint8_t a, std::uint8_t b) {
  const int slot = a & 15;
  const int repeats = ((a >> 4) * 256 + b) % max_repeats + 1;
  std::uint16_t code = 0;
  std::uint32_t input_class = IDCMP_RAWKEY;
  bool with_message = true;
  if (slot < 10) {
    // S, cursor left, right, up, down, Z, X, C, V, Space.
    code = table_codes[slot];
  } else if (slot < 12) {
    // Z and X once more: long zoom runs reach subnormal, zero and infinite focal lengths.
    code = table_codes[slot - 5];
  } else {
    // Messages that must change nothing: a release, a code of b's choosing, another class, none.
    if (slot == 12) code = table_codes[b % 10] | IECODE_UP_PREFIX;
    if (slot == 13) code = b;
    if (slot == 14) {
      code = table_codes[b % 10];
      input_class = IDCMP_NEWSIZE;
    }
    if (slot == 15) with_message = false;
    press(input_class, code, with_message);
    return;
  }
  for (int i = 0; i < repeats && pixels_spent < pixel_budget; ++i) {
    press(input_class, code, with_message);
  }
}

// The pixel bytes, repeated as often as needed; zeros when there are none.
struct pixel_source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t next = 0;

  std::uint8_t byte() {
    if (size == 0) return 0;
    const std::uint8_t b = data[next];
    next = (next + 1) % size;
    return b;
  }

  float raw_float(bool keep_sign) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
    if (!keep_sign) bits &= 0x7FFFFFFFu;
    return std::bit_cast<float>(bits);
  }

  // Ordinary values that are not exact in binary, and the extremes.
  float byte_channel() {
    const std::uint8_t b = byte();
    switch (b) {
      case 250:
        return std::numeric_limits<float>::denorm_min();
      case 251:
        return std::numeric_limits<float>::min();
      case 252:
        return std::numeric_limits<float>::max();
      case 253:
        return std::numeric_limits<float>::infinity();
      case 254:
        return std::numeric_limits<float>::quiet_NaN();
      case 255:
        return 1.0f;
      default:
        return static_cast<float>(b) / 200.0f;
    }
  }
};

void make_picture(std::int32_t width, std::int32_t height, int encoding, bool keep_sign,
                  pixel_source& source) {
  picture.width = width;
  picture.height = height;
  picture.pixels = static_cast<color*>(allocate_image_store(width, height, sizeof(color)));
  if (picture.pixels == nullptr) std::abort();
  for (std::size_t i = 0; i < picture_pixels(); ++i) {
    color& c = picture.pixels[i];
    if (encoding == 1) {
      const std::uint8_t r = source.byte(), g = source.byte(), b = source.byte();
      rgbe_to_color(r, g, b, source.byte(), c);
    } else if (encoding == 2) {
      c.red = source.byte_channel();
      c.green = source.byte_channel();
      c.blue = source.byte_channel();
    } else {
      c.red = source.raw_float(keep_sign);
      c.green = source.raw_float(keep_sign);
      c.blue = source.raw_float(keep_sign);
    }
  }
}

}  // namespace

// No superclass here: the key stops at the display area.
IPTR DoSuperMethodA(IClass*, Object*, Msg) {
  return 0;
}

// No display area either: a mouse button pressed anywhere grabs no view.
MUI_AreaData* muiAreaData(Object*) {
  return nullptr;
}

// No window: the quit keys' close request and the full-screen key go nowhere, and the window is
// never full-screen.
IPTR SetAttrs(Object*, tag_list) {
  return 0;
}
bool window_full_screen(Object*) {
  return false;
}
void set_window_full_screen(Object*, bool) {}

// Nor anything drawn over the view, nor another picture: those keys and a dropped file do
// nothing here, and no help is open to be closed by a key.
void toggle_statistics_panel(Object*) {}
void look_at_brightest_pixel(Object*) {}
void toggle_clipping_marks(Object*) {}
void show_help(Object*) {}
bool help_closed_by_key(Object*, std::uint16_t) {
  return false;
}
void open_requested_picture(Object*) {}
void open_dropped_picture(Object*) {}
void show_neighbour_picture(int, Object*) {}

// The save flow without its requester and file: the export image, checked against its straight
// loops and against the view on the screen, then released.
void save_view() {
  pixels_spent += 2 * (render_mode == 0 ? picture_pixels() : view_pixels());
  const scratch_values start = scratch_now();
  argb_image fast{0, 0, nullptr};
  const export_outcome fast_outcome = render_export_image(fast);
  const scratch_values fast_scratch = scratch_now();
  restore_scratch(start);
  argb_image straight{0, 0, nullptr};
  const export_outcome straight_outcome = render_export_image_reference(straight);
  if (fast_outcome != export_outcome::made || straight_outcome != export_outcome::made) {
    fail("no export image of a picture with pixels");
  }
  if (fast.width != straight.width || fast.height != straight.height) {
    fail("export images of different sizes");
  }
  const std::size_t count =
      static_cast<std::size_t>(fast.width) * static_cast<std::size_t>(fast.height);
  expect_same_pixels(fast.pixels, straight.pixels, count,
                     "render_export_image differs from render_export_image_reference");
  expect_same_scratch(fast_scratch, scratch_now(),
                      "render_export_image leaves other scratch values than its reference");

  // The picture at its own size in mode 0; else the view that the last render step showed, its
  // bytes red, green, blue, 0 there and 1, red, green, blue here.
  if (render_mode == 0) {
    if (fast.width != picture.width || fast.height != picture.height) {
      fail("the export image of mode 0 is not the picture's size");
    }
  } else {
    if (fast.width != display_width || fast.height != display_height) {
      fail("the export image of the view is not the view's size");
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t shown[4], saved[4];
      std::memcpy(shown, &display_buffer[i], 4);
      std::memcpy(saved, &fast.pixels[i], 4);
      if (saved[0] != 1 || saved[1] != shown[0] || saved[2] != shown[1] || saved[3] != shown[2]) {
        fail("the export image differs from the view on the screen");
      }
    }
  }
  release_export_image(fast);
  release_export_image(straight);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const std::int32_t picture_width = next() % max_side + 1;
  const std::int32_t picture_height = next() % max_side + 1;
  const std::int32_t view_width = next() % max_side + 1;
  const std::int32_t view_height = next() % max_side + 1;
  const std::uint8_t flags = next();
  split_seed = next();
  const std::size_t key_count = next();
  const std::size_t keys_at = at;
  const std::size_t key_bytes = std::min(2 * key_count, size - at) & ~std::size_t{1};
  pixel_source source{data + keys_at + key_bytes, size - keys_at - key_bytes};

  // The start-up: picture, display buffer, view state, display tone and camera as the main
  // routine leaves them before its event loop.
  pixels_spent = 0;
  render_steps = 0;
  allow_avx2((flags & 16) == 0);
  make_picture(picture_width, picture_height, flags & 3, (flags & 4) != 0, source);
  display_width = view_width;
  display_height = view_height;
  std::vector<std::uint32_t> buffer(view_pixels(), 0);
  display_buffer = buffer.data();
  lightmap.picture = &picture;
  spheremap.picture = &picture;
  shadow_picture.assign(picture.pixels, picture.pixels + picture_pixels());
  if ((flags & 8) == 0) {
    picture.set_tone(initial_gamma, initial_exposure);
    tone_pass_reference(shadow_picture.data(), shadow_picture.size(), initial_gamma,
                        initial_exposure);
    for (std::size_t i = 0; i < shadow_picture.size(); ++i) {
      if (!same_color(picture.pixels[i], shadow_picture[i])) fail("display tone differs");
    }
  }
  reset_view();
  lightmap.lookup = spheremap.lookup = picture.lookup = color{};
  redraw_needed = 1;
  update_orientation();

  // The event loop: the first pass renders, then one pass per key.
  checked_render_step();
  redraw_needed = 0;
  for (std::size_t k = 0; k + 1 < key_bytes && pixels_spent < pixel_budget; k += 2) {
    run_key(data[keys_at + k], data[keys_at + k + 1]);
  }

  // Teardown.
  display_buffer = nullptr;
  display_width = -1;
  display_height = -1;
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
  picture.width = 0;
  picture.height = 0;
  allow_avx2(true);
  return 0;
}
