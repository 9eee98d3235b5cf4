// Reads OpenEXR pictures through the OpenEXR library.
//
// Colour and grey parts go through the library's FrameBuffer interface: one Slice per channel,
// straight into our float store at its own row stride, so the library converts half and unsigned
// values to float on its way in and no copy of the picture is made. The store is filled block by
// block (a number of whole compression blocks of rows, or one row of tiles), and a stop request is
// asked for between blocks. Luminance-chroma files are the exception: only the library's RGBA
// interface turns Y, RY and BY into red, green and blue, and it gives halves, so they pass through
// a half buffer of one block.
//
// The library reads our byte_reader, whose stop requests end its input early, and it throws on
// any fault: everything it throws is caught in read_exr and becomes the outcome's message.
//
// Unlike a plain use of the library, the headers of a file whose length is known are walked here
// first: the library allocates what they claim (attribute values, the table of chunk offsets)
// before it reads a byte of it, so a file that claims more than it holds is refused beforehand.
#include "picture/exr_reader.h"

#include <pthread.h>
#include <signal.h>

#include <Iex.h>
#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfRgba.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfTiledInputPart.h>
#include <ImfVersion.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image/all_signals_blocked.h"
#include "image/color.h"
#include "image/worker_pool.h"
#include "image/zero_filled_store.h"
#include "picture/reader_size_limit.h"
#include "picture/stop_request.h"

namespace {

// The input as the library's stream. A read that the file cannot satisfy throws, as the
// library's own file streams do.
class byte_reader_stream final : public Imf::IStream {
 public:
  byte_reader_stream(byte_reader& file, const char* name) : Imf::IStream(name), file_(file) {}

  bool read(char c[], int n) override {
    const auto wanted = static_cast<std::size_t>(std::max(n, 0));
    if (file_.read(c, wanted) != wanted) throw Iex::InputExc("Unexpected end of file.");
    return true;
  }
  std::uint64_t tellg() override { return file_.position(); }
  void seekg(std::uint64_t offset) override { file_.seek(offset); }

 private:
  byte_reader& file_;
};

// Threads for the library's pool: one for each CPU this process may run on, at most 256.
int library_threads() {
  return static_cast<int>(std::min<std::size_t>(worker_count(), 256));
}

// The library's thread pool, started on the first read; a single CPU gets none, the library then
// decoding on the calling thread. A failure to start it throws out of call_once, so the next read
// tries again.
void start_library_threads() {
  static std::once_flag once;
  std::call_once(once, [] {
    const all_signals_blocked blocked;
    const int threads = library_threads();
    Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
  });
}

struct store_release {
  void operator()(color* store) const { release_pixel_store(store); }
};
using pixel_store = std::unique_ptr<color, store_release>;

enum class layout { rgb, luminance_chroma, grey };

// The channels that make the picture: red, green and blue names for rgb, Y in red for grey.
struct channel_choice {
  layout kind = layout::rgb;
  std::string red, green, blue;
};

// The colour channels that a part offers, in the order of preference; none for a deep part.
std::optional<channel_choice> choose_channels(const Imf::Header& header, int part) {
  if (Imf::isDeepData(header.type())) return std::nullopt;
  const Imf::ChannelList& channels = header.channels();
  const auto has = [&](const std::string& name) { return channels.findChannel(name) != nullptr; };
  if (has("R") && has("G") && has("B")) return channel_choice{layout::rgb, "R", "G", "B"};
  std::set<std::string> layers;
  channels.layers(layers);
  for (const std::string& layer : layers) {
    if (has(layer + ".R") && has(layer + ".G") && has(layer + ".B")) {
      return channel_choice{layout::rgb, layer + ".R", layer + ".G", layer + ".B"};
    }
  }
  // The RGBA interface reads the file's first part only.
  if (part == 0 && has("Y") && has("RY") && has("BY")) {
    return channel_choice{layout::luminance_chroma, {}, {}, {}};
  }
  if (has("Y")) return channel_choice{layout::grey, "Y", {}, {}};
  return std::nullopt;
}

// Scanlines in one compressed block of the given compression.
int lines_per_block(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
      return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
      return 32;
    case Imf::DWAB_COMPRESSION:
      return 256;
    default:
      return 1;
  }
}

// Rows read between two stop questions: about pixels_per_read pixels, in whole compression
// blocks so that no block is decoded twice, at least one block.
std::int64_t rows_per_read(const Imf::Header& header, std::int64_t width,
                           std::int64_t pixels_per_read) {
  const std::int64_t block = lines_per_block(header.compression());
  const std::int64_t rows = std::max<std::int64_t>(1, pixels_per_read / width);
  return std::max<std::int64_t>(1, rows / block) * block;
}

// The chunks that a part's headers call for: compression blocks of scanlines, or the tiles of
// level 0 alone (a lower bound for mip- and rip-mapped parts). 0 for a window that the library
// will refuse anyway.
std::uint64_t chunks_called_for(const Imf::Header& header) {
  const Imath::Box2i window = header.dataWindow();
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  if (width < 1 || height < 1) return 0;
  const auto across = [](std::int64_t length, std::int64_t step) {
    return static_cast<std::uint64_t>((length + step - 1) / step);
  };
  if (header.hasTileDescription()) {
    const Imf::TileDescription& tiles = header.tileDescription();
    if (tiles.xSize < 1 || tiles.ySize < 1) return 0;
    return across(width, tiles.xSize) * across(height, tiles.ySize);
  }
  return across(height, lines_per_block(header.compression()));
}

// The bytes of one chunk of a part decoded: a compression block of scanlines or a tile, every
// channel of it, since the library decompresses whole chunks. In double precision: a hostile
// header's sizes may multiply past 64 bits, and only a thread count is made of it.
double chunk_bytes(const Imf::Header& header) {
  const Imath::Box2i window = header.dataWindow();
  double width = std::max(0.0, static_cast<double>(window.max.x) - window.min.x + 1.0);
  double rows = lines_per_block(header.compression());
  if (header.hasTileDescription()) {
    const Imf::TileDescription& tiles = header.tileDescription();
    width = std::min(width, static_cast<double>(tiles.xSize));
    rows = tiles.ySize;
  }
  double pixel = 0.0;
  for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
    pixel += channel.channel().type == Imf::HALF ? 2.0 : 4.0;
  }
  return width * rows * pixel;
}

// The library keeps two chunk buffers for each thread it is told a file has, each holding a
// chunk's compressed bytes and its decompressor's working room: a little over twice the decoded
// chunk, measured for ZIP and PIZ, and three times is allowed for. The threads a file is opened
// with keep those buffers within this, so that what the reader holds beside the picture's store
// does not grow with the number of CPUs; the library's pool keeps all its threads.
constexpr std::int64_t chunk_buffer_budget = std::int64_t{64} << 20;
// For a pipe, whose headers are not read beforehand.
constexpr int unknown_chunk_threads = 4;

int file_threads(double widest_chunk) {
  if (widest_chunk <= 0.0) return std::min(library_threads(), unknown_chunk_threads);
  const double fit = static_cast<double>(chunk_buffer_budget) / (2.0 * 3.0 * widest_chunk);
  return static_cast<int>(std::clamp(std::floor(fit), 1.0, double(library_threads())));
}

// A little-endian 32-bit integer of the file, consumed; false at the end of the file.
bool read_int(byte_reader& file, std::int64_t& value) {
  std::uint8_t b[4];
  if (file.read(b, 4) != 4) return false;
  const std::uint32_t u =
      b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  value = static_cast<std::int32_t>(u);
  return true;
}

// A NUL-terminated name of at most 255 bytes, consumed with its NUL; false when the file ends or
// the name is longer.
bool read_name(byte_reader& file, std::string& name) {
  name.clear();
  while (name.size() < 256 && file.request(1)) {
    const char c = static_cast<char>(*file.next());
    file.consume(1);
    if (c == '\0') return true;
    name.push_back(c);
  }
  return false;
}

// The attribute types that the library reads at a fixed length, whatever the attribute's size
// field says, with that length.
int fixed_size_of(const std::string& type) {
  static constexpr std::pair<const char*, int> sizes[] = {{"box2i", 16},
                                                          {"box2f", 16},
                                                          {"chromaticities", 32},
                                                          {"compression", 1},
                                                          {"deepImageState", 1},
                                                          {"double", 8},
                                                          {"envmap", 1},
                                                          {"float", 4},
                                                          {"int", 4},
                                                          {"keycode", 28},
                                                          {"lineOrder", 1},
                                                          {"m33f", 36},
                                                          {"m33d", 72},
                                                          {"m44f", 64},
                                                          {"m44d", 128},
                                                          {"rational", 8},
                                                          {"tiledesc", 9},
                                                          {"timecode", 8},
                                                          {"v2i", 8},
                                                          {"v2f", 8},
                                                          {"v2d", 16},
                                                          {"v3i", 12},
                                                          {"v3f", 12},
                                                          {"v3d", 24}};
  for (const auto& [name, size] : sizes) {
    if (type == name) return size;
  }
  return -1;
}

// Whether an attribute's value, from the file's position to end, holds exactly what the library
// reads for its type: a channel list's entries (a name, 16 bytes) and its closing NUL, a string
// vector's sized strings, a preview's width x height x 4 bytes after its two sizes. Other types
// the library reads by the size field alone.
bool value_fills_its_size(byte_reader& file, const std::string& type, std::uint64_t end) {
  if (type == "chlist") {
    std::string name;
    while (file.position() < end && read_name(file, name)) {
      if (name.empty()) return file.position() == end;
      file.skip(16);
    }
    return false;
  }
  if (type == "stringvector") {
    std::int64_t length = 0;
    while (file.position() + 4 <= end && read_int(file, length)) {
      if (length < 0 || static_cast<std::uint64_t>(length) > end - file.position()) return false;
      file.skip(static_cast<std::size_t>(length));
    }
    return file.position() == end;
  }
  if (type == "preview") {
    std::int64_t width = 0, height = 0;
    if (!read_int(file, width) || !read_int(file, height)) return false;
    const auto pixels = static_cast<std::uint64_t>(width & 0xFFFFFFFF) *
                        static_cast<std::uint64_t>(height & 0xFFFFFFFF);
    return pixels <= (end - file.position()) / 4 && file.position() + 4 * pixels == end;
  }
  if (type == "floatvector") return (end - file.position()) % 4 == 0;
  return true;
}

// The library allocates what a header's attributes claim before it reads them (a string's size,
// a preview's pixels), and it reads an attribute of a type it knows by that type's layout, not by
// the attribute's size field. Walks one header's attributes from the file's position, as the
// library will, and refuses an attribute that claims more than the file holds or whose size field
// is not what its type takes, so that the library's reading and this walk agree and no header
// costs more than the file's length. The file is left where it was. A header broken in another
// way is left to the library to refuse.
read_outcome check_attributes(byte_reader& file, std::uint64_t length) {
  const std::uint64_t start = file.position();
  read_outcome outcome;
  std::string name, type;
  std::int64_t size = 0;
  while (read_name(file, name) && !name.empty() && read_name(file, type) && read_int(file, size)) {
    const std::uint64_t at = file.position();
    const auto room = static_cast<std::int64_t>(length - std::min(length, at));
    if (size < 0 || size > room) {
      outcome = refusal(read_reason::exr_attribute_too_large, size, room);
      break;
    }
    const std::uint64_t end = at + static_cast<std::uint64_t>(size);
    const int fixed = fixed_size_of(type);
    if ((fixed >= 0 && size != fixed) || !value_fills_its_size(file, type, end)) {
      outcome = refusal(read_reason::exr_attribute_size_wrong, static_cast<std::int64_t>(at), size);
      break;
    }
    file.seek(end);
  }
  file.seek(start);
  return outcome;
}

// Each header's attributes are checked (check_attributes) and the header read as the library
// reads it. The library sizes its table of chunk offsets from the headers alone and zeroes it
// before it reads a byte of it, so a short file that claims a tall picture would cost gigabytes.
// Each chunk takes at least its 8-byte offset and an 8-byte chunk header in any complete file: a
// file too short for what the headers call for is refused. A pipe, whose length is not known, is
// not checked. The file is left at its start. *widest_chunk gets the largest chunk_bytes of the
// parts, or stays 0 for a pipe.
read_outcome check_headers_against_length(byte_reader& file, byte_reader_stream& stream,
                                          double* widest_chunk) {
  const std::int64_t length = file.bytes_left();
  if (length < 0) return {};
  char start[8];
  stream.read(start, 8);
  std::uint32_t field = 0;
  for (int i = 7; i >= 4; --i) field = field << 8 | static_cast<unsigned char>(start[i]);
  int version = static_cast<int>(field);
  std::uint64_t chunks = 0;
  // A multi-part file's list of headers ends with an empty one, a single NUL byte.
  do {
    const read_outcome attributes = check_attributes(file, static_cast<std::uint64_t>(length));
    if (attributes.refused()) return attributes;
    Imf::Header header;
    header.readFrom(stream, version);
    chunks += chunks_called_for(header);
    *widest_chunk = std::max(*widest_chunk, chunk_bytes(header));
  } while (Imf::isMultiPart(version) && file.request(1) && *file.next() != 0);
  const std::uint64_t left = static_cast<std::uint64_t>(length) - file.position();
  if (chunks > left / 16) {
    return refusal(read_reason::exr_too_short_for_chunks, static_cast<std::int64_t>(chunks),
                   static_cast<std::int64_t>(left));
  }
  stream.seekg(0);
  return {};
}

// Where the library has got to, for the reason of a failure.
struct read_progress {
  bool header_read = false;
  std::int64_t row = 0;  // first row of the block being read, counted from 1
  std::int64_t height = 0;
};

// The picture being read: the data window and its store.
struct window_store {
  Imath::Box2i window;
  std::int64_t width = 0;
  std::int64_t height = 0;
  color* pixels = nullptr;
  std::int64_t pixels_per_read = exr_pixels_per_thread;

  color* row(std::int64_t y) const {
    return pixels + static_cast<std::size_t>(y - window.min.y) * static_cast<std::size_t>(width);
  }
};

// A grey picture's values were read into red; green and blue follow them, rows first to last.
void copy_grey(const window_store& picture, std::int64_t first, std::int64_t last) {
  color* p = picture.row(first);
  color* const end = picture.row(last + 1);
  for (; p != end; ++p) p->green = p->blue = p->red;
}

Imf::FrameBuffer frame_buffer(const channel_choice& choice, const window_store& picture) {
  const std::size_t row_stride = sizeof(color) * static_cast<std::size_t>(picture.width);
  Imf::FrameBuffer frame;
  frame.insert(choice.red, Imf::Slice::Make(Imf::FLOAT, &picture.pixels->red, picture.window,
                                            sizeof(color), row_stride));
  if (choice.kind == layout::rgb) {
    frame.insert(choice.green, Imf::Slice::Make(Imf::FLOAT, &picture.pixels->green, picture.window,
                                                sizeof(color), row_stride));
    frame.insert(choice.blue, Imf::Slice::Make(Imf::FLOAT, &picture.pixels->blue, picture.window,
                                               sizeof(color), row_stride));
  }
  return frame;
}

read_outcome read_scanlines(Imf::MultiPartInputFile& file, int part_number,
                            const channel_choice& choice, const window_store& picture,
                            read_progress& progress) {
  Imf::InputPart part(file, part_number);
  part.setFrameBuffer(frame_buffer(choice, picture));
  const std::int64_t rows = rows_per_read(part.header(), picture.width, picture.pixels_per_read);
  const std::int64_t bottom = picture.window.max.y;
  for (std::int64_t y = picture.window.min.y; y <= bottom; y += rows) {
    if (stop_requested()) return refusal(read_reason::interrupted);
    const std::int64_t last = std::min(y + rows - 1, bottom);
    progress.row = y - picture.window.min.y + 1;
    part.readPixels(static_cast<int>(y), static_cast<int>(last));
    if (choice.kind == layout::grey) copy_grey(picture, y, last);
  }
  return {};
}

read_outcome read_tiles(Imf::MultiPartInputFile& file, int part_number,
                        const channel_choice& choice, const window_store& picture,
                        read_progress& progress) {
  Imf::TiledInputPart part(file, part_number);
  part.setFrameBuffer(frame_buffer(choice, picture));
  const int columns = part.numXTiles(0);
  const int rows = part.numYTiles(0);
  for (int ty = 0; ty < rows; ++ty) {
    if (stop_requested()) return refusal(read_reason::interrupted);
    const Imath::Box2i tiles = part.dataWindowForTile(0, ty, 0, 0);
    progress.row = std::int64_t{tiles.min.y} - picture.window.min.y + 1;
    part.readTiles(0, columns - 1, ty, ty, 0, 0);
    if (choice.kind == layout::grey) copy_grey(picture, tiles.min.y, tiles.max.y);
  }
  return {};
}

// The RGBA interface keeps 33 rows of 8-byte pixels of its own for the chroma filter, allocated
// when the file is opened: its widest row keeps them within the readers' limit.
constexpr std::int64_t widest_luminance_chroma_row = INT32_MAX / (33 * 8);
// The most pixels of the half buffer between the RGBA interface and the store: 32 MiB, however
// many threads the library has.
constexpr std::int64_t most_luminance_chroma_pixels = std::int64_t{1} << 22;

read_outcome read_luminance_chroma(byte_reader_stream& stream, const window_store& picture,
                                   read_progress& progress) {
  if (picture.width > widest_luminance_chroma_row) {
    return refusal(read_reason::exr_chroma_too_wide, picture.width, widest_luminance_chroma_row);
  }
  stream.seekg(0);
  Imf::RgbaInputFile file(stream);
  const Imath::Box2i window = file.dataWindow();
  if (window != picture.window) throw Iex::InputExc("The RGBA interface gives another window.");
  const std::int64_t rows = std::max<std::int64_t>(
      1, std::min(picture.pixels_per_read, most_luminance_chroma_pixels) / picture.width);
  std::vector<Imf::Rgba> buffer(static_cast<std::size_t>(rows * picture.width));
  for (std::int64_t y = window.min.y; y <= window.max.y; y += rows) {
    if (stop_requested()) return refusal(read_reason::interrupted);
    const std::int64_t last = std::min(y + rows - 1, std::int64_t{window.max.y});
    progress.row = y - window.min.y + 1;
    // The library addresses pixels by their coordinates: the base is where pixel (0, 0) would
    // be if the buffer's first pixel were (window.min.x, y). It lies far outside the buffer, so
    // it is computed on addresses rather than by pointer arithmetic.
    const std::int64_t offset = std::int64_t{window.min.x} + y * picture.width;
    const auto base = reinterpret_cast<std::uintptr_t>(buffer.data()) -
                      static_cast<std::uintptr_t>(offset) * sizeof(Imf::Rgba);
    file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1,
                        static_cast<std::size_t>(picture.width));
    file.readPixels(static_cast<int>(y), static_cast<int>(last));
    const std::size_t count = static_cast<std::size_t>((last - y + 1) * picture.width);
    color* out = picture.row(y);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = {static_cast<float>(buffer[i].r), static_cast<float>(buffer[i].g),
                static_cast<float>(buffer[i].b)};
    }
  }
  return {};
}

// Everything between the headers and the committed picture; throws whatever the library throws.
read_outcome read_file(byte_reader& file_reader, byte_reader_stream& stream, pixel_store& store,
                       window_store& picture, read_progress& progress) {
  start_library_threads();
  double widest_chunk = 0.0;
  if (read_outcome checked = check_headers_against_length(file_reader, stream, &widest_chunk);
      checked.refused()) {
    return checked;
  }
  Imf::MultiPartInputFile file(stream, file_threads(widest_chunk));

  // The first part with colour channels.
  std::optional<channel_choice> choice;
  int part = 0;
  for (; part < file.parts() && !choice; ++part) choice = choose_channels(file.header(part), part);
  if (!choice) return refusal(read_reason::exr_no_colour_part, file.parts());
  --part;
  const Imf::Header& header = file.header(part);
  if (choice->kind != layout::luminance_chroma) {
    for (const std::string* name : {&choice->red, &choice->green, &choice->blue}) {
      const Imf::Channel* channel = header.channels().findChannel(*name);
      if (channel != nullptr && (channel->xSampling != 1 || channel->ySampling != 1)) {
        return refusal(read_reason::exr_subsampled, part, channel->xSampling, channel->ySampling);
      }
    }
  }

  // The data window's size, within the readers' limit, and its store.
  picture.window = header.dataWindow();
  picture.width = std::int64_t{picture.window.max.x} - picture.window.min.x + 1;
  picture.height = std::int64_t{picture.window.max.y} - picture.window.min.y + 1;
  if (picture.width < 1 || picture.height < 1) {
    return refusal(read_reason::size_not_positive, picture.width, picture.height);
  }
  if (picture.width > INT32_MAX || picture.height > INT32_MAX ||
      !picture_size_fits(static_cast<std::int32_t>(picture.width),
                         static_cast<std::int32_t>(picture.height), sizeof(color))) {
    return refusal(read_reason::size_too_large, picture.width, picture.height);
  }
  const std::size_t store_bytes =
      static_cast<std::size_t>(picture.width * picture.height) * sizeof(color);
  store.reset(static_cast<color*>(allocate_pixel_store(store_bytes)));
  if (store == nullptr) {
    return refusal(read_reason::out_of_memory, picture.width, picture.height,
                   static_cast<std::int64_t>(store_bytes));
  }
  picture.pixels = store.get();
  progress.header_read = true;
  progress.height = picture.height;

  read_outcome outcome;
  if (choice->kind == layout::luminance_chroma) {
    outcome = read_luminance_chroma(stream, picture, progress);
  } else if (Imf::isTiled(header.type())) {
    outcome = read_tiles(file, part, *choice, picture, progress);
  } else {
    outcome = read_scanlines(file, part, *choice, picture, progress);
  }
  outcome.says_latlong = Imf::hasEnvmap(header) && Imf::envmap(header) == Imf::ENVMAP_LATLONG;
  return outcome;
}

}  // namespace

std::int64_t exr_pixels_per_read() {
  return exr_pixels_per_thread * library_threads();
}

read_outcome read_exr(byte_reader& file, bmp_float& picture, const char* file_name,
                      std::int64_t pixels_per_read) {
  byte_reader_stream stream(file, file_name);
  pixel_store store;
  window_store read;
  read.pixels_per_read = pixels_per_read;
  read_progress progress;
  read_outcome outcome;
  bool threw = false;
  std::string message;
  try {
    outcome = read_file(file, stream, store, read, progress);
  } catch (const std::exception& e) {
    threw = true;
    message = e.what();
  } catch (...) {
    threw = true;
    message = "an exception of an unknown type";
  }
  if (threw) {
    outcome = progress.header_read
                  ? refusal(read_reason::exr_rows_refused, progress.row, progress.height)
                  : refusal(read_reason::exr_header_refused);
    outcome.library_message = std::move(message);
    return outcome;
  }
  if (outcome.refused()) return outcome;

  release_pixel_store(picture.pixels);
  picture.pixels = store.release();
  picture.width = static_cast<std::int32_t>(read.width);
  picture.height = static_cast<std::int32_t>(read.height);
  picture.gamma = 1.0f;
  picture.exposure = 1.0f;
  return outcome;
}
