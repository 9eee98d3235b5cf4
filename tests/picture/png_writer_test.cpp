// write_png: each file is read back with libpng (header, pixels) and walked
// chunk by chunk; failures forced through libpng itself and through a file
// size limit, and stop requests, must leave an earlier file as it was.
#include "picture/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "picture/stop_request.h"
#include "tests/support/byte_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/picture/nth_stop_question.h"

namespace {

namespace fs = std::filesystem;

// A pixel from its four bytes in memory order.
std::uint32_t argb(unsigned char alpha, unsigned char red, unsigned char green,
                   unsigned char blue) {
  const unsigned char bytes[4] = {alpha, red, green, blue};
  std::uint32_t pixel;
  std::memcpy(&pixel, bytes, 4);
  return pixel;
}

// An image with its own pixel array.
struct owned_image {
  std::vector<std::uint32_t> pixels;
  argb_image image;

  owned_image(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> values)
      : pixels(std::move(values)), image{width, height, pixels.data()} {}
  owned_image(owned_image&& other)
      : pixels(std::move(other.pixels)),
        image{other.image.width, other.image.height, pixels.data()} {}
  owned_image(const owned_image&) = delete;
  owned_image& operator=(const owned_image&) = delete;
  owned_image& operator=(owned_image&&) = delete;
};

owned_image filled(std::int32_t width, std::int32_t height, std::uint32_t pixel) {
  return owned_image(width, height,
                     std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, pixel));
}

// Pixels that zlib cannot shrink much, so that the file runs to many kilobytes.
owned_image noise(std::int32_t width, std::int32_t height) {
  std::mt19937 generator(7);
  std::vector<std::uint32_t> values(static_cast<std::size_t>(width) * height);
  for (auto& value : values) value = static_cast<std::uint32_t>(generator());
  return owned_image(width, height, std::move(values));
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// What a PNG file holds: its chunk sequence and raw IHDR fields as stored,
// and the header and pixels as libpng decodes them.
struct png_contents {
  std::vector<std::string> chunks;
  int bit_depth = -1, colour_type = -1, compression = -1, filter = -1, interlace = -1;
  bool decoded = false;
  png_uint_32 width = 0, height = 0, format = 0;
  std::vector<unsigned char> pixels;
};

png_contents read_png(const std::string& file_name) {
  png_contents contents;
  const std::string bytes = read_bytes(file_name);
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, 8, signature, 8) != 0) return contents;

  // Walk the chunks: length, type, data, CRC.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = big_endian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    contents.chunks.push_back(type);
    if (type == "IHDR" && length == 13) {
      contents.bit_depth = static_cast<unsigned char>(bytes[at + 16]);
      contents.colour_type = static_cast<unsigned char>(bytes[at + 17]);
      contents.compression = static_cast<unsigned char>(bytes[at + 18]);
      contents.filter = static_cast<unsigned char>(bytes[at + 19]);
      contents.interlace = static_cast<unsigned char>(bytes[at + 20]);
    }
    at += 12 + static_cast<std::size_t>(length);
  }

  // Decode in the file's own format, so that libpng converts nothing.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return contents;
  contents.width = image.width;
  contents.height = image.height;
  contents.format = image.format;
  contents.pixels.resize(PNG_IMAGE_SIZE(image));
  contents.decoded =
      png_image_finish_read(&image, nullptr, contents.pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return contents;
}

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t mode_of(const std::string& file_name) {
  struct stat status;
  return stat(file_name.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

template <typename test_case>
std::string case_name(const testing::TestParamInfo<test_case>& info) {
  return info.param.name;
}

// Written images and the bytes each PNG row must hold.
struct written_case {
  const char* name;
  owned_image (*make)();
  bool with_alpha;
  int colour_type;
  png_uint_32 format;
  std::vector<unsigned char> expected;
};

void PrintTo(const written_case& c, std::ostream* out) {
  *out << c.name;
}

owned_image red_3_by_2() {
  return filled(3, 2, argb(0x01, 0xFF, 0x00, 0x00));
}

// Every byte different, so that a swapped byte, pixel or row shows.
owned_image distinct_2_by_2() {
  return owned_image(
      2, 2, {argb(1, 2, 3, 4), argb(5, 6, 7, 8), argb(9, 10, 11, 12), argb(13, 14, 15, 16)});
}

const written_case written_cases[] = {
    {"red_rgb",
     red_3_by_2,
     false,
     2,
     PNG_FORMAT_RGB,
     {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}},
    {"red_rgba", red_3_by_2, true, 6, PNG_FORMAT_RGBA, {255, 0, 0, 1, 255, 0, 0, 1, 255, 0, 0, 1,
                                                        255, 0, 0, 1, 255, 0, 0, 1, 255, 0, 0, 1}},
    {"distinct_rgb",
     distinct_2_by_2,
     false,
     2,
     PNG_FORMAT_RGB,
     {2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15, 16}},
    {"distinct_rgba",
     distinct_2_by_2,
     true,
     6,
     PNG_FORMAT_RGBA,
     {2, 3, 4, 1, 6, 7, 8, 5, 10, 11, 12, 9, 14, 15, 16, 13}},
};

class png_written : public testing::TestWithParam<written_case> {};

TEST_P(png_written, reads_back_with_the_header_the_pixels_and_no_other_chunk) {
  const written_case& c = GetParam();
  const scratch_folder folder;
  const std::string target = folder.file("out.png");
  const owned_image source = c.make();

  ASSERT_TRUE(write_png(source.image, target.c_str(), c.with_alpha));

  const png_contents png = read_png(target);
  ASSERT_GE(png.chunks.size(), 3u);
  EXPECT_EQ(png.chunks.front(), "IHDR");
  EXPECT_EQ(png.chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < png.chunks.size(); ++i) EXPECT_EQ(png.chunks[i], "IDAT") << i;
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, c.colour_type);
  EXPECT_EQ(png.compression, 0);
  EXPECT_EQ(png.filter, 0);
  EXPECT_EQ(png.interlace, 0);

  ASSERT_TRUE(png.decoded);
  EXPECT_EQ(png.width, static_cast<png_uint_32>(source.image.width));
  EXPECT_EQ(png.height, static_cast<png_uint_32>(source.image.height));
  EXPECT_EQ(png.format, c.format);
  EXPECT_EQ(png.pixels, c.expected);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.png"});
}

INSTANTIATE_TEST_SUITE_P(images, png_written, testing::ValuesIn(written_cases),
                         case_name<written_case>);

TEST(png_writer, replaces_an_existing_file_keeping_its_mode_and_creates_with_the_umask) {
  const scratch_folder folder;
  const std::string existing = folder.file("existing.png");
  const std::string created = folder.file("created.png");
  write_bytes(existing, "an earlier file");
  ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
  const owned_image source = red_3_by_2();

  ASSERT_TRUE(write_png(source.image, existing.c_str(), false));
  ASSERT_TRUE(write_png(source.image, created.c_str(), false));

  EXPECT_TRUE(read_png(existing).decoded);
  EXPECT_EQ(mode_of(existing), 0640u);
  EXPECT_EQ(mode_of(created), 0666u & ~current_umask());
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"created.png", "existing.png"}));
}

TEST(png_writer, writes_through_a_symbolic_link_and_keeps_the_link) {
  const scratch_folder folder;
  const std::string target = folder.file("picture.png");
  const std::string link = folder.file("link.png");
  write_bytes(target, "an earlier file");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const owned_image source = red_3_by_2();

  ASSERT_TRUE(write_png(source.image, link.c_str(), false));

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(read_png(target).decoded);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.png", "picture.png"}));
}

TEST(png_writer, fails_without_creating_anything_when_the_folder_is_missing) {
  const scratch_folder folder;
  const std::string target = folder.file("missing/out.png");
  const owned_image source = red_3_by_2();

  EXPECT_FALSE(write_png(source.image, target.c_str(), false));
  EXPECT_TRUE(folder.entries().empty());
}

// Lowers the process's file size limit for one scope. Writes beyond it fail
// with EFBIG, like a full disk, once SIGXFSZ no longer ends the process.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) std::abort();
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  rlimit saved_;
  void (*saved_handler_)(int);
};

// Ways to make a write fail part way. A size limit of 0 means none.
struct failure_case {
  const char* name;
  owned_image (*make)();
  rlim_t size_limit;
  // What write_png gives as the reason: libpng's message or errno's text.
  const char* reason;
};

void PrintTo(const failure_case& c, std::ostream* out) {
  *out << c.name;
}

const failure_case failure_cases[] = {
    // libpng refuses the header: the temporary file exists, nothing is in it.
    {"zero_width", [] { return filled(0, 2, 0); }, 0, "Invalid IHDR data"},
    {"height_beyond_libpng_limit", [] { return filled(1, PNG_USER_HEIGHT_MAX + 1, 0); }, 0,
     "Invalid IHDR data"},
    // The data chunks run into the limit: libpng's own write fails mid-file.
    {"disk_full_during_rows", [] { return noise(64, 64); }, 100, "File too large"},
    // The whole small file waits in the stream's buffer: only the flush and
    // close find that it cannot be stored.
    {"disk_full_at_close", red_3_by_2, 20, "File too large"},
};

class png_write_failure : public testing::TestWithParam<failure_case> {};

TEST_P(png_write_failure, leaves_an_existing_file_intact_and_no_file_behind) {
  const failure_case& c = GetParam();
  const owned_image source = c.make();
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "existing target" : "no target");
    const scratch_folder folder;
    const std::string target = folder.file("out.png");
    if (target_exists) write_bytes(target, "an earlier file");
    {
      std::optional<file_size_limit> limit;
      if (c.size_limit != 0) limit.emplace(c.size_limit);
      std::string reason;
      EXPECT_FALSE(write_png(source.image, target.c_str(), false, &reason));
      EXPECT_EQ(reason, c.reason);
    }

    if (target_exists) {
      EXPECT_EQ(read_bytes(target), "an earlier file");
      EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.png"});
    } else {
      EXPECT_TRUE(folder.entries().empty());
    }
    // Without the limit the same image is written, so the limit was the cause.
    if (c.size_limit != 0) {
      EXPECT_TRUE(write_png(source.image, target.c_str(), false));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(forced, png_write_failure, testing::ValuesIn(failure_cases),
                         case_name<failure_case>);

// Wherever the writer first sees a stop request, it gives up as it would on a failure: the old
// file as it was, or none; no temporary file; "interrupted" as the reason.
TEST(png_writer, a_stop_request_wherever_it_comes_keeps_the_old_file_and_leaves_nothing_behind) {
  const owned_image source = noise(16, 8);
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "existing target" : "no target");
    // From the first asking on until one that the writer no longer reaches.
    for (yes_from = 1;; ++yes_from) {
      SCOPED_TRACE("yes from asking " + std::to_string(yes_from));
      ASSERT_LT(yes_from, 100) << "the writer never finished";
      const scratch_folder folder;
      const std::string target = folder.file("out.png");
      if (target_exists) write_bytes(target, "an earlier file");
      questions_asked = 0;
      set_stop_question(yes_from_the_nth_asking);
      std::string reason;
      bool interrupted = true;
      const bool written = write_png(source.image, target.c_str(), false, &reason, &interrupted);
      set_stop_question(nullptr);

      if (questions_asked < yes_from) {
        // Never told to stop: the file is written as usual.
        EXPECT_TRUE(written);
        EXPECT_FALSE(interrupted);
        EXPECT_TRUE(read_png(target).decoded);
        break;
      }
      EXPECT_FALSE(written);
      EXPECT_TRUE(interrupted);
      EXPECT_EQ(reason, "interrupted");
      if (target_exists) {
        EXPECT_EQ(read_bytes(target), "an earlier file");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.png"});
      } else {
        EXPECT_TRUE(folder.entries().empty());
      }
    }
    // Asked between every two rows at least, so that a long save ends within a row of a stop.
    EXPECT_GT(yes_from, source.image.height);
  }
}

// Targets that cannot be written at all. The unprivileged cases run in a child process as user
// nobody when the tests run as root, since root may write anything; the folder is then opened
// to everybody so that only the target's own permissions stand in the way.
struct refused_target {
  const char* name;
  // Prepares the folder and returns the name to save under.
  std::string (*prepare)(const scratch_folder& folder);
  const char* reason;
  bool unprivileged;
  // The bytes the old file must still hold; null when there is none.
  const char* old_content;
};

void PrintTo(const refused_target& c, std::ostream* out) {
  *out << c.name;
}

constexpr const char* old_picture = "an earlier picture";

const refused_target refused_targets[] = {
    {"read_only_file",
     [](const scratch_folder& folder) {
       const std::string target = folder.file("out.png");
       write_bytes(target, old_picture);
       chmod(target.c_str(), 0444);
       return target;
     },
     "Permission denied", true, old_picture},
    {"read_only_folder",
     [](const scratch_folder& folder) {
       const std::string inner = folder.file("locked");
       mkdir(inner.c_str(), 0755);
       write_bytes(inner + "/out.png", old_picture);
       chmod(inner.c_str(), 0555);
       return inner + "/out.png";
     },
     "Permission denied", true, old_picture},
    {"missing_folder", [](const scratch_folder& folder) { return folder.file("gone/out.png"); },
     "No such file or directory", false, nullptr},
    {"dangling_link",
     [](const scratch_folder& folder) {
       const std::string link = folder.file("out.png");
       if (symlink(folder.file("nowhere/picture.png").c_str(), link.c_str()) != 0) std::abort();
       return link;
     },
     "No such file or directory", false, nullptr},
    {"name_beyond_the_limit",
     [](const scratch_folder& folder) { return folder.file(std::string(300, 'n').c_str()); },
     "File name too long", false, nullptr},
    {"folder_as_target",
     [](const scratch_folder& folder) {
       mkdir(folder.file("out.png").c_str(), 0755);
       return folder.file("out.png");
     },
     "Is a directory", false, nullptr},
};

class png_refused_target : public testing::TestWithParam<refused_target> {};

TEST_P(png_refused_target, names_the_reason_and_leaves_everything_as_it_was) {
  const refused_target& c = GetParam();
  const scratch_folder folder;
  const std::string target = c.prepare(folder);
  const std::vector<std::string> before = folder.entries();
  const owned_image source = red_3_by_2();

  std::string reason;
  if (c.unprivileged && geteuid() == 0) {
    // Only the target's own permissions stand in nobody's way.
    chmod(folder.file("").c_str(), 0777);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      std::string child_reason;
      const bool written = write_png(source.image, target.c_str(), false, &child_reason);
      (void)!write(pipe_ends[1], child_reason.data(), child_reason.size());
      _exit(written ? 1 : 0);
    }
    close(pipe_ends[1]);
    char text[256];
    const ssize_t length = read(pipe_ends[0], text, sizeof text);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save went through";
    reason.assign(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  } else {
    EXPECT_FALSE(write_png(source.image, target.c_str(), false, &reason));
  }

  EXPECT_EQ(reason, c.reason);
  EXPECT_EQ(folder.entries(), before);
  // Nothing was left beside the target either.
  const fs::path beside = fs::path(target).parent_path();
  if (fs::exists(beside)) {
    for (const auto& entry : fs::directory_iterator(beside)) {
      EXPECT_EQ(entry.path().filename().string().find(".glowpeek-"), std::string::npos);
    }
  }
  if (c.old_content != nullptr) {
    EXPECT_EQ(read_bytes(target), c.old_content);
  }
  // The scratch folder's removal needs a writable inner folder.
  chmod(fs::path(target).parent_path().c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(targets, png_refused_target, testing::ValuesIn(refused_targets),
                         case_name<refused_target>);

}  // namespace
