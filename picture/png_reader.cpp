// PNG through libpng, with our own read, error and warning functions so that libpng reads from a
// byte_reader and never prints or aborts.
//
// libpng expands palettes and low-depth grey, and strips alpha; the conversion to floats is
// ours, by table. Unlike viewers that compose transparent pixels over a background, alpha is
// dropped and the colour kept as stored; the tRNS chunk of grey and RGB pictures is ignored.
// Gamma is read from gAMA only to tell linear files (gamma 1.0) from the rest, which are taken
// for sRGB whatever gAMA says; every other ancillary chunk (sRGB, iCCP, text) is skipped unread. libpng's own size limits (a million pixels a side)
// are lifted: the readers' size limit decides. Nothing after the pixel data (and its checksums)
// is read, so a file that ends after its last IDAT chunk is still read.
#include "picture/png_reader.h"

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/zero_filled_store.h"
#include "picture/display_decoding.h"
#include "picture/reader_size_limit.h"
#include "picture/stop_request.h"

namespace {

constexpr std::size_t signature_size = 8;

// What libpng reported, and how far the reading got, reached through libpng's error and io
// pointers.
struct png_read_state {
  byte_reader* file = nullptr;
  bool cut = false;          // the file ended inside a read
  bool interrupted = false;  // a stop request came between two rows
  std::string error;         // libpng's message when it gave up
  std::string warning;       // its first warning
  std::int32_t row = 0;      // the row being read, counted from 1 (0 before the first)
  int pass = 0;              // its interlace pass, counted from 1 (0 without interlacing)
};

// The end of the file is a reason of its own, without a message.
[[noreturn]] void record_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<png_read_state*>(png_get_error_ptr(png));
  if (state->error.empty() && !state->cut) state->error = message;
  png_longjmp(png, 1);
}

void record_warning(png_structp png, png_const_charp message) {
  auto* state = static_cast<png_read_state*>(png_get_error_ptr(png));
  if (state->warning.empty()) state->warning = message;
}

void read_data(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<png_read_state*>(png_get_io_ptr(png));
  if (state->file->read(data, length) != length) {
    state->cut = true;
    png_error(png, "the file ends");
  }
}

// The read structure and its info structure, destroyed together.
struct png_read_handles {
  png_structp png = nullptr;
  png_infop info = nullptr;

  png_read_handles() = default;
  png_read_handles(const png_read_handles&) = delete;
  png_read_handles& operator=(const png_read_handles&) = delete;
  ~png_read_handles() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// The rows as libpng hands them out after its transformations.
struct png_layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;      // 1 (grey) or 3 (RGB)
  int sample_bytes = 0;  // 1 or 2, big-endian
  int passes = 1;        // 7 for an interlaced file
  bool linear = false;   // gAMA gives gamma 1.0
  std::size_t row_bytes = 0;
};

// Everything up to png_read_update_info. It and decode_rows sit in functions of their own so
// that libpng's longjmp crosses no object with a destructor. False when libpng gave up.
bool read_header(png_structp png, png_infop info, png_layout* layout) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;

  png_set_sig_bytes(png, static_cast<int>(signature_size));
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Of the ancillary chunks only gAMA is read; libpng skips the others a piece at a time
  // instead of allocating what their length fields claim. The cap on a chunk's store is for
  // gAMA and whatever libpng must still hold.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static constexpr png_byte gamma_chunk[] = {'g', 'A', 'M', 'A', 0};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, gamma_chunk, 1);
  png_set_chunk_malloc_max(png, png_alloc_size_t{1} << 20);
  png_read_info(png, info);

  png_fixed_point gamma = 0;
  layout->linear = png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma == PNG_FP_1;
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_strip_alpha(png);
  layout->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  layout->width = png_get_image_width(png, info);
  layout->height = png_get_image_height(png, info);
  layout->channels = png_get_channels(png, info);
  layout->sample_bytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
  layout->row_bytes = png_get_rowbytes(png, info);
  return true;
}

// Reads every row of every pass: straight into rows (one row buffer, converted by convert after
// each row) or, interlaced, into image, a buffer of all rows that each pass fills further.
// False when libpng gave up or a stop was requested (state->interrupted).
template <typename convert_row>
bool decode_rows(png_structp png, const png_layout* layout, png_bytep row, png_bytep image,
                 png_read_state* state, const convert_row& convert) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;

  for (int pass = 0; pass < layout->passes; ++pass) {
    state->pass = layout->passes > 1 ? pass + 1 : 0;
    for (std::uint32_t y = 0; y < layout->height; ++y) {
      if (stop_requested()) {
        state->interrupted = true;
        return false;
      }
      state->row = static_cast<std::int32_t>(y + 1);
      png_bytep target = image != nullptr ? image + y * layout->row_bytes : row;
      png_read_row(png, target, nullptr);
      if (image == nullptr) convert(target, y);
    }
  }
  if (image != nullptr) {
    for (std::uint32_t y = 0; y < layout->height; ++y) convert(image + y * layout->row_bytes, y);
  }
  return true;
}

// One row of samples into colours through table: grey samples fill all three channels.
template <int channels, int sample_bytes>
void convert_samples(const png_byte* samples, std::size_t width, const float* table, color* out) {
  const auto sample = [](const png_byte* at) -> std::size_t {
    if constexpr (sample_bytes == 2) return static_cast<std::size_t>(at[0] << 8 | at[1]);
    return at[0];
  };
  for (std::size_t x = 0; x < width; ++x, samples += channels * sample_bytes) {
    if constexpr (channels == 1) {
      const float v = table[sample(samples)];
      out[x] = {v, v, v};
    } else {
      out[x] = {table[sample(samples)], table[sample(samples + sample_bytes)],
                table[sample(samples + 2 * sample_bytes)]};
    }
  }
}

read_outcome refused(read_reason reason, const png_read_state& state, std::int64_t first = 0,
                     std::int64_t second = 0, std::int64_t third = 0) {
  read_outcome outcome = refusal(reason, first, second, third);
  outcome.library_message = !state.error.empty() ? state.error : state.warning;
  return outcome;
}

}  // namespace

read_outcome read_png(bmp_float& picture, byte_reader& file) {
  if (!file.request(signature_size) || png_sig_cmp(file.next(), 0, signature_size) != 0) {
    return refusal(file.interrupted() ? read_reason::interrupted : read_reason::png_no_signature);
  }
  file.consume(signature_size);

  png_read_state state;
  state.file = &file;
  png_read_handles handles;
  handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, record_error, record_warning);
  if (handles.png == nullptr) return refusal(read_reason::out_of_memory, 0, 0);
  handles.info = png_create_info_struct(handles.png);
  if (handles.info == nullptr) return refusal(read_reason::out_of_memory, 0, 0);
  png_set_read_fn(handles.png, &state, read_data);

  png_layout layout;
  if (!read_header(handles.png, handles.info, &layout)) {
    if (file.interrupted()) return refusal(read_reason::interrupted);
    return refused(state.cut ? read_reason::png_header_cut : read_reason::png_header_error, state);
  }
  // Alpha is stripped, so anything but one or three channels is not a layout libpng gives.
  if (layout.channels != 1 && layout.channels != 3) {
    return refusal(read_reason::png_header_error);
  }
  // libpng keeps both sides below 2^31.
  const auto width = static_cast<std::int32_t>(layout.width);
  const auto height = static_cast<std::int32_t>(layout.height);
  if (!picture_size_fits(width, height, sizeof(color))) {
    return refusal(read_reason::size_too_large, width, height);
  }

  // The picture's store, and libpng's rows: one row, or all of them for an interlaced file.
  // Either takes fewer bytes a pixel than the store (at most 6 against 12).
  const std::size_t pixels = static_cast<std::size_t>(layout.width) * layout.height;
  owned_store store;
  store.bytes = allocate_pixel_store(pixels * sizeof(color));
  owned_store rows;
  rows.bytes =
      allocate_pixel_store(layout.passes > 1 ? layout.row_bytes * layout.height : layout.row_bytes);
  if (store.bytes == nullptr || rows.bytes == nullptr) {
    return refusal(read_reason::out_of_memory, width, height, pixels * sizeof(color));
  }

  // The conversion, chosen once for the whole picture.
  const float* table = layout.linear
                           ? (layout.sample_bytes == 2 ? linear_table_16() : linear_table_8())
                           : (layout.sample_bytes == 2 ? srgb_table_16() : srgb_table_8());
  using converter = void (*)(const png_byte*, std::size_t, const float*, color*);
  const bool grey = layout.channels < 3;
  const converter convert_one = layout.sample_bytes == 2
                                    ? (grey ? convert_samples<1, 2> : convert_samples<3, 2>)
                                    : (grey ? convert_samples<1, 1> : convert_samples<3, 1>);
  auto* colours = static_cast<color*>(store.bytes);
  const auto convert = [&](const png_byte* samples, std::uint32_t y) {
    convert_one(samples, layout.width, table, colours + static_cast<std::size_t>(y) * layout.width);
  };

  auto* row_bytes = static_cast<png_bytep>(rows.bytes);
  if (!decode_rows(handles.png, &layout, row_bytes, layout.passes > 1 ? row_bytes : nullptr, &state,
                   convert)) {
    if (state.interrupted || file.interrupted()) return refusal(read_reason::interrupted);
    return refused(state.cut ? read_reason::png_cut : read_reason::png_error, state, state.row,
                   height, state.pass);
  }

  release_pixel_store(picture.pixels);
  picture.pixels = static_cast<color*>(store.take());
  picture.width = width;
  picture.height = height;
  read_outcome outcome;
  outcome.display_encoded = true;
  outcome.library_message = state.warning;
  return outcome;
}
