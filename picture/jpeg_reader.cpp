// JPEG through libjpeg, with our own source manager over a byte_reader, and our own error
// manager: an error longjmps back into the reader (libjpeg's own handler would exit), and
// warnings and trace messages are kept instead of printed.
//
// Unlike libjpeg's file source, whose end marker at the end of a short file gives grey rows, a
// baseline file that ends where a row still needed data is refused (one that lacks only its end
// marker is read), and so is any progressive file that ends early, and entropy-coded data that
// libjpeg could only fill with zero bits. Other warnings about corrupt data (stray bytes between
// markers, say) do not refuse a file; the first of them comes back in library_message. The APP1
// markers are kept only to look for the XMP projection type.
#include "picture/jpeg_reader.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

#include "image/worker_pool.h"
#include "image/zero_filled_store.h"
#include "picture/display_decoding.h"
#include "picture/reader_size_limit.h"
#include "picture/stop_request.h"

namespace {

constexpr char xmp_name[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL, 29 bytes

// The error manager first, so that libjpeg's pointer to it leads to the whole state; the rest is
// what the source manager and the progress monitor need and what they noticed.
struct jpeg_read_state {
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  std::jmp_buf back;
  byte_reader* file = nullptr;
  bool cut = false;          // the file ended; libjpeg got an end marker instead
  bool interrupted = false;  // a stop request came while libjpeg worked
  int too_many_scans = 0;    // the scan that passed the limit
  std::string error;         // libjpeg's message when it gave up
  std::string warning;       // its first warning
};

jpeg_read_state* state_of(j_common_ptr cinfo) {
  return reinterpret_cast<jpeg_read_state*>(cinfo->err);
}

[[noreturn]] void give_up(j_common_ptr cinfo) {
  jpeg_read_state* state = state_of(cinfo);
  if (state->error.empty() && !state->cut && !state->interrupted && state->too_many_scans == 0) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    state->error = text;
  }
  std::longjmp(state->back, 1);
}

// Level -1 is a warning; higher levels are trace messages, which are dropped. A warning once the
// file has ended means libjpeg lacked data it needed: the file is cut. Entropy-coded data that
// stops at a marker or holds a code that no table has refuses the file too: libjpeg would go on
// with zero bits, and a small file of a few such bytes would make a whole large picture.
void keep_warning(j_common_ptr cinfo, int level) {
  jpeg_read_state* state = state_of(cinfo);
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (state->cut || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE) give_up(cinfo);
  ++cinfo->err->num_warnings;
  if (!state->warning.empty()) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  state->warning = text;
}

void print_nothing(j_common_ptr) {}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// Hands libjpeg whatever the reader holds; the bytes stay where they are until libjpeg asks
// again, which it does only once it has used them all. At the end of a baseline file libjpeg
// gets an end marker, as from its own sources: its entropy decoder reads ahead of the bits it
// needs, so only a warning after the end (it wanted data for a row) makes the file cut. A
// progressive file that ends is cut at once, since its later scans may be what is missing.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
  static constexpr JOCTET end_marker[2] = {0xFF, JPEG_EOI};
  jpeg_read_state* state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  byte_reader& file = *state->file;
  if (!file.request(1)) {
    state->cut = true;
    if (cinfo->progressive_mode) give_up(reinterpret_cast<j_common_ptr>(cinfo));
    cinfo->src->next_input_byte = end_marker;
    cinfo->src->bytes_in_buffer = sizeof end_marker;
    return TRUE;
  }
  cinfo->src->next_input_byte = file.next();
  cinfo->src->bytes_in_buffer = file.available();
  file.consume(file.available());
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *cinfo->src;
  const auto n = static_cast<std::size_t>(count);
  if (n <= source.bytes_in_buffer) {
    source.next_input_byte += n;
    source.bytes_in_buffer -= n;
    return;
  }
  // A short skip shows at the next fill, as the end of the file.
  state_of(reinterpret_cast<j_common_ptr>(cinfo))->file->skip(n - source.bytes_in_buffer);
  source.bytes_in_buffer = 0;
}

// Called while libjpeg gathers a progressive file's scans and once a row: the stop question and
// the scan limit.
void watch_progress(j_common_ptr cinfo) {
  jpeg_read_state* state = state_of(cinfo);
  if (stop_requested()) {
    state->interrupted = true;
    give_up(cinfo);
  }
  auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number > jpeg_scan_limit) {
    state->too_many_scans = decompress->input_scan_number;
    give_up(cinfo);
  }
}

// The decompression object, destroyed on every way out.
struct jpeg_decompressor {
  jpeg_decompress_struct cinfo;
  bool created = false;

  jpeg_decompressor() = default;
  jpeg_decompressor(const jpeg_decompressor&) = delete;
  jpeg_decompressor& operator=(const jpeg_decompressor&) = delete;
  ~jpeg_decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// What the header says.
struct jpeg_header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  J_COLOR_SPACE color_space = JCS_UNKNOWN;
  int components = 0;
  bool says_latlong = false;
};

// jpeg_create_decompress to jpeg_read_header, and the XMP packets. It and decode_rows sit in
// functions of their own, holding plain values only, so that the longjmp from the error manager
// crosses no object with a destructor. False when libjpeg gave up.
bool read_header(j_decompress_ptr cinfo, jpeg_read_state* state, bool* created,
                 jpeg_header* header) {
  if (setjmp(state->back) != 0) return false;

  jpeg_create_decompress(cinfo);
  *created = true;
  cinfo->src = &state->source;
  cinfo->progress = &state->progress;
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);

  header->width = cinfo->image_width;
  header->height = cinfo->image_height;
  header->color_space = cinfo->jpeg_color_space;
  header->components = cinfo->num_components;
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker != nullptr;
       marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1 || marker->data_length < sizeof xmp_name ||
        std::memcmp(marker->data, xmp_name, sizeof xmp_name) != 0) {
      continue;
    }
    const std::string_view packet(reinterpret_cast<const char*>(marker->data) + sizeof xmp_name,
                                  marker->data_length - sizeof xmp_name);
    if (xmp_says_equirectangular(packet)) header->says_latlong = true;
  }
  return true;
}

// Samples of count pixels, grey or RGB, into linear light through the table: the conversion as
// written, which each band's ranges run.
void convert_samples(const JSAMPLE* samples, std::size_t count, bool grey, const float* table,
                     color* out) {
  if (grey) {
    for (std::size_t x = 0; x < count; ++x) {
      const float v = table[samples[x]];
      out[x] = {v, v, v};
    }
  } else {
    for (std::size_t x = 0; x < count; ++x, samples += 3) {
      out[x] = {table[samples[0]], table[samples[1]], table[samples[2]]};
    }
  }
}

// A band of decoded rows into the store, its rows split among the worker threads: the
// conversion, and the first writes to the store's fresh pages, which the kernel fills with
// zeros, run beside each other instead of on the decoding thread.
void convert_band(const JSAMPLE* band, std::size_t rows, std::size_t width, bool grey,
                  const float* table, color* out) {
  const std::size_t row_samples = width * (grey ? 1 : 3);
  run_in_parallel(rows, 1, [=](std::size_t begin, std::size_t end) {
    convert_samples(band + begin * row_samples, (end - begin) * width, grey, table,
                    out + begin * width);
  });
}

// jpeg_start_decompress and every row, band by band: band_rows rows decoded into the band, then
// converted into the store. False when libjpeg gave up or a stop was requested
// (state->interrupted).
bool decode_rows(j_decompress_ptr cinfo, jpeg_read_state* state, JSAMPLE* band,
                 std::size_t band_rows, color* store, const float* table) {
  if (setjmp(state->back) != 0) return false;

  cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(cinfo);
  const std::size_t width = cinfo->output_width;
  const bool grey = cinfo->output_components == 1;
  const std::size_t row_samples = width * static_cast<std::size_t>(cinfo->output_components);
  while (cinfo->output_scanline < cinfo->output_height) {
    const std::size_t first = cinfo->output_scanline;
    std::size_t rows = 0;
    while (rows < band_rows && cinfo->output_scanline < cinfo->output_height) {
      if (stop_requested()) {
        state->interrupted = true;
        return false;
      }
      JSAMPROW row = band + rows * row_samples;
      rows += jpeg_read_scanlines(cinfo, &row, 1);
    }
    convert_band(band, rows, width, grey, table, store + first * width);
  }
  // The rest of the file (markers after the last scan) is not read.
  jpeg_abort_decompress(cinfo);
  return true;
}

read_outcome refused(read_reason reason, const jpeg_read_state& state, std::int64_t first = 0,
                     std::int64_t second = 0, std::int64_t third = 0) {
  read_outcome outcome = refusal(reason, first, second, third);
  outcome.library_message = !state.error.empty() ? state.error : state.warning;
  return outcome;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool xmp_says_equirectangular(std::string_view packet) {
  constexpr std::string_view name = "GPano:ProjectionType";
  constexpr std::string_view value = "equirectangular";
  for (std::size_t at = packet.find(name); at != std::string_view::npos;
       at = packet.find(name, at + 1)) {
    std::size_t i = at + name.size();
    // The element form: the name right after '<', then '>' and the value up to '<'.
    if (at > 0 && packet[at - 1] == '<') {
      if (i < packet.size() && packet[i] == '>' && packet.substr(i + 1, value.size()) == value &&
          packet.substr(i + 1 + value.size(), 2) == "</") {
        return true;
      }
      continue;
    }
    // The attribute form: '=' and the value in either quote, with optional spaces around '='.
    while (i < packet.size() && is_space(packet[i])) ++i;
    if (i >= packet.size() || packet[i] != '=') continue;
    ++i;
    while (i < packet.size() && is_space(packet[i])) ++i;
    if (i >= packet.size() || (packet[i] != '"' && packet[i] != '\'')) continue;
    const char quote = packet[i];
    if (packet.substr(i + 1, value.size()) == value &&
        packet.substr(i + 1 + value.size(), 1) == std::string_view(&quote, 1)) {
      return true;
    }
  }
  return false;
}

read_outcome read_jpeg(bmp_float& picture, byte_reader& file, std::int64_t pixels_per_band) {
  jpeg_read_state state;
  state.file = &file;
  jpeg_decompressor decompressor;
  j_decompress_ptr cinfo = &decompressor.cinfo;
  cinfo->err = jpeg_std_error(&state.errors);
  state.errors.error_exit = give_up;
  state.errors.emit_message = keep_warning;
  state.errors.output_message = print_nothing;
  state.source.init_source = init_source;
  state.source.fill_input_buffer = fill_input_buffer;
  state.source.skip_input_data = skip_input_data;
  state.source.resync_to_restart = jpeg_resync_to_restart;
  state.source.term_source = term_source;
  state.source.next_input_byte = nullptr;
  state.source.bytes_in_buffer = 0;
  state.progress.progress_monitor = watch_progress;

  jpeg_header header;
  if (!read_header(cinfo, &state, &decompressor.created, &header)) {
    if (state.interrupted || file.interrupted()) return refusal(read_reason::interrupted);
    return refused(state.cut ? read_reason::jpeg_header_cut : read_reason::jpeg_header_error,
                   state);
  }
  if (header.color_space == JCS_CMYK) {
    return refusal(read_reason::jpeg_cmyk, header.components);
  }
  if (header.color_space == JCS_YCCK) {
    return refusal(read_reason::jpeg_ycck, header.components);
  }
  if (header.color_space != JCS_GRAYSCALE && header.color_space != JCS_YCbCr &&
      header.color_space != JCS_RGB) {
    return refusal(read_reason::jpeg_color_space, header.color_space, header.components);
  }
  // libjpeg keeps both sides at most 65500.
  const auto width = static_cast<std::int32_t>(header.width);
  const auto height = static_cast<std::int32_t>(header.height);
  if (!picture_size_fits(width, height, sizeof(color))) {
    return refusal(read_reason::size_too_large, width, height);
  }

  // The picture's store and one band of samples.
  const std::int64_t band_rows =
      std::clamp<std::int64_t>(pixels_per_band / width, 1, std::int64_t{height});
  const std::size_t store_bytes =
      static_cast<std::size_t>(header.width) * header.height * sizeof(color);
  owned_store store;
  store.bytes = allocate_pixel_store(store_bytes);
  owned_store band;
  band.bytes = allocate_pixel_store(static_cast<std::size_t>(header.width) * 3 *
                                    static_cast<std::size_t>(band_rows));
  if (store.bytes == nullptr || band.bytes == nullptr) {
    return refusal(read_reason::out_of_memory, width, height,
                   static_cast<std::int64_t>(store_bytes));
  }

  if (!decode_rows(cinfo, &state, static_cast<JSAMPLE*>(band.bytes),
                   static_cast<std::size_t>(band_rows), static_cast<color*>(store.bytes),
                   srgb_table_8())) {
    if (state.interrupted || file.interrupted()) return refusal(read_reason::interrupted);
    if (state.too_many_scans != 0) {
      return refusal(read_reason::jpeg_too_many_scans, state.too_many_scans, jpeg_scan_limit);
    }
    const std::int64_t row_number = static_cast<std::int64_t>(cinfo->output_scanline) + 1;
    return refused(state.cut ? read_reason::jpeg_cut : read_reason::jpeg_error, state, row_number,
                   height);
  }

  // An end marker that a stop request put there says nothing about the file.
  if (file.interrupted()) return refusal(read_reason::interrupted);

  release_pixel_store(picture.pixels);
  picture.pixels = static_cast<color*>(store.take());
  picture.width = width;
  picture.height = height;
  read_outcome outcome;
  outcome.display_encoded = true;
  outcome.says_latlong = header.says_latlong;
  outcome.library_message = state.warning;
  return outcome;
}
