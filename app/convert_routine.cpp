// The conversion job: read the input as the file gives its values, decide its layout, fill the
// output on all cores and write it beside the target, renaming it into place only when complete.
#include "app/convert_routine.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/convert_arguments.h"
#include "app/convert_info.h"
#include "app/progress_bar.h"
#include "image/bmp_float.h"
#include "image/color.h"
#include "image/srgb_byte.h"
#include "image/zero_filled_store.h"
#include "math/cube_direction.h"
#include "math/environment_turn.h"
#include "math/pixel_direction.h"
#include "picture/argb_image.h"
#include "picture/color_image.h"
#include "picture/exr_writer.h"
#include "picture/file_set_replacement.h"
#include "picture/pfm_writer.h"
#include "picture/picture_loader.h"
#include "picture/picture_statistics.h"
#include "picture/png_writer.h"
#include "picture/rgbe_writer.h"
#include "picture/stop_request.h"
#include "view/color_to_bytes.h"
#include "view/display_tone.h"
#include "view/reprojection.h"

namespace {

int bad_arguments(const std::string& problem) {
  std::fprintf(stderr, "glowpeek-convert: %s\n%s\n", problem.c_str(), convert_usage);
  return convert_bad_arguments;
}

int stopped() {
  std::fprintf(stderr, "glowpeek-convert: interrupted; nothing was written\n");
  return convert_stopped;
}

// The input's layout: --from, else what the file says of itself, else its shape; reason says
// which decided, or, when none does, what is needed.
bool choose_layout(const convert_request& request, const bmp_float& picture,
                   const read_outcome& outcome, map_layout& layout, std::string& reason) {
  if (request.from) {
    layout = *request.from;
    reason = "--from";
    return true;
  }
  if (outcome.says_latlong) {
    layout = map_layout::latlong;
    reason = "the file says so: an OpenEXR envmap attribute or JPEG photo-sphere metadata";
    return true;
  }
  if (picture.width == 2 * std::int64_t{picture.height}) {
    layout = map_layout::latlong;
    reason = "its shape: 2:1";
    return true;
  }
  if (picture.width == picture.height) {
    layout = map_layout::probe;
    reason = "its shape: square";
    return true;
  }
  reason = "unknown: needs --from (neither 2:1 nor square)";
  return false;
}

// 8-bit pixels of the output for the PNG writer, alpha byte 1 as the viewer's save sets it.
void fill_bytes(const color* pixels, std::size_t count, const convert_request& request,
                std::uint32_t* argb) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(argb);
  if (request.tone == png_tone::viewer) {
    // The picture already carries the viewer's tone: its own byte conversion.
    for (std::size_t i = 0; i < count; ++i) {
      const auto b = color_to_bytes(pixels[i]);
      bytes[4 * i] = 1;
      bytes[4 * i + 1] = b[0];
      bytes[4 * i + 2] = b[1];
      bytes[4 * i + 3] = b[2];
    }
    return;
  }
  const float factor = static_cast<float>(std::exp2(static_cast<double>(request.exposure)));
  for (std::size_t i = 0; i < count; ++i) {
    bytes[4 * i] = 1;
    bytes[4 * i + 1] = srgb_byte(pixels[i].red * factor);
    bytes[4 * i + 2] = srgb_byte(pixels[i].green * factor);
    bytes[4 * i + 3] = srgb_byte(pixels[i].blue * factor);
  }
}

// Writes image to name in the request's format. Only a lat-long output gets OpenEXR's envmap
// attribute: OpenEXR's cube map is a vertical strip of its own face order and orientation, which
// the cross is not, and a single face is no environment.
bool write_output(const convert_request& request, const color_image& image, map_layout to,
                  const char* name, std::string& reason) {
  switch (request.format) {
    case output_format::rgbe:
      return write_rgbe(image, name, reason);
    case output_format::pfm:
      return write_pfm(image, name, reason);
    case output_format::exr:
      return write_exr(image, name, {request.full_float, to == map_layout::latlong}, reason);
    case output_format::png: {
      const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
      const std::unique_ptr<std::uint32_t[]> argb(new (std::nothrow) std::uint32_t[count]);
      if (!argb) {
        reason = "out of memory";
        return false;
      }
      fill_bytes(image.pixels, count, request, argb.get());
      bool interrupted = false;
      return write_png({image.width, image.height, argb.get()}, name, false, &reason, &interrupted);
    }
  }
  return false;
}

// The output's name with the face's name in place of every "{face}".
std::string face_file_name(const std::string& pattern, cube_face face) {
  std::string name = pattern;
  const std::string marker = face_pattern;
  for (std::size_t at = name.find(marker); at != std::string::npos;
       at = name.find(marker, at + 2)) {
    name.replace(at, marker.size(), cube_face_name(face));
  }
  return name;
}

int failed_write(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), reason.c_str());
  return convert_failed_write;
}

// The output's store in fresh zero pages, owned by store; null, with the line that says so,
// when it cannot be had.
color* allocate_output(owned_store& store, const std::string& output, std::int32_t width,
                       std::int32_t height) {
  store.bytes = allocate_image_store(width, height, sizeof(color));
  if (store.bytes == nullptr)
    std::fprintf(stderr, "%s: out of memory for an output of %d x %d pixels\n", output.c_str(),
                 width, height);
  return static_cast<color*>(store.bytes);
}

// A cube of n x n faces: one picture of the horizontal cross (4n x 3n, the six cells outside the
// cube black), or six pictures that replace their targets together once all six are written.
int convert_to_cube(const convert_request& request, const bmp_float& picture, reprojection& job,
                    std::int32_t n) {
  const std::size_t face_size = static_cast<std::size_t>(n) * n;
  const std::int32_t width = request.face_files ? n : 4 * n;
  const std::int32_t height = request.face_files ? 6 * n : 3 * n;
  std::vector<std::string> targets;
  file_set_replacement staging;
  if (request.face_files) {
    for (const cube_face face : cube_faces) targets.push_back(face_file_name(request.output, face));
    std::string failed, reason;
    if (!staging.open(targets, failed, reason)) return failed_write(failed, reason);
  }
  // Fresh zero pages: the cross's unused cells stay black without a pass of their own.
  owned_store store;
  color* const pixels = allocate_output(store, request.output, width, height);
  if (pixels == nullptr) return convert_failed_write;
  color* faces[6];
  for (std::size_t f = 0; f < 6; ++f) {
    if (request.face_files) {
      faces[f] = pixels + f * face_size;
    } else {
      const cross_cell cell = cross_cell_of(cube_faces[f]);
      faces[f] = pixels + static_cast<std::size_t>(cell.row) * n * width +
                 static_cast<std::size_t>(cell.column) * n;
    }
  }
  job.to = map_layout::cube;
  std::atomic<std::int64_t> rows_done{0};
  job.rows_done = &rows_done;
  if (!run_with_progress(
          [&] {
            return reproject_cube(picture, job, n, faces, static_cast<std::size_t>(width),
                                  stop_requested);
          },
          rows_done, 6 * std::int64_t{n}))
    return stopped();

  std::string reason;
  if (!request.face_files) {
    if (write_output(request, {width, height, pixels}, map_layout::cube, request.output.c_str(),
                     reason))
      return convert_done;
    return stop_requested() ? stopped() : failed_write(request.output, reason);
  }
  for (std::size_t f = 0; f < 6; ++f) {
    if (!write_output(request, {n, n, faces[f]}, map_layout::cube, staging.staging(f).c_str(),
                      reason))
      return stop_requested() ? stopped() : failed_write(targets[f], reason);
  }
  std::string failed;
  if (!staging.commit(failed, reason))
    return stop_requested() ? stopped() : failed_write(failed, reason);
  return convert_done;
}

// Reads the input as the file gives its values; a status other than done when it cannot.
int read_input(const convert_request& request, bmp_float& picture, read_outcome& outcome) {
  outcome = load_picture(picture, request.input.c_str());
  if (outcome.reason == read_reason::interrupted || stop_requested()) return stopped();
  if (outcome.refused() || !has_pixels(picture)) {
    std::fprintf(stderr, "%s: %s\n", request.input.c_str(),
                 read_reason_text(outcome.refused() ? outcome
                                                    : refusal(read_reason::size_not_positive,
                                                              picture.width, picture.height))
                     .c_str());
    return convert_unreadable_input;
  }
  return convert_done;
}

// --info: the facts on standard output; a failed write of them is a failed write.
int run_info(const convert_request& request) {
  picture_info info;
  info.file = request.input;
  // The format from the first bytes, as the loader tells it; a FIFO or a device is read once,
  // by the loader alone.
  unsigned char start[8] = {};
  std::size_t got = 0;
  struct stat status;
  if (stat(request.input.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    if (std::FILE* file = std::fopen(request.input.c_str(), "rb")) {
      got = std::fread(start, 1, sizeof start, file);
      std::fclose(file);
    }
  }
  bmp_float picture;
  read_outcome outcome;
  if (const int read = read_input(request, picture, outcome); read != convert_done) return read;
  info.format = got > 0 ? format_name(start, got) : "unknown (not a regular file)";
  info.width = picture.width;
  info.height = picture.height;
  map_layout layout = map_layout::latlong;
  if (choose_layout(request, picture, outcome, layout, info.layout_reason)) info.layout = layout;
  if (!request.from && outcome.says_latlong) {
    info.layout_reason = info.format == std::string("OpenEXR")
                             ? "the file says so: its envmap attribute"
                             : "the file says so: its photo-sphere metadata";
  }
  info.statistics = gather_statistics(picture.pixels, picture.width, picture.height);
  const picture_statistics& s = info.statistics;
  if (info.layout && s.luminance_max_x >= 0) {
    // The pixel sits on its whole coordinates, as the viewer's sample places it.
    const direction3 d =
        *info.layout == map_layout::latlong
            ? latlong_direction(s.luminance_max_x, s.luminance_max_y, picture.width, picture.height)
            : probe_direction(s.luminance_max_x, s.luminance_max_y, picture.width, picture.height);
    double yaw = 0.0, pitch = 0.0;
    viewer_angles(d.x, d.y, d.z, yaw, pitch);
    info.yaw = yaw;
    info.pitch = pitch;
  }
  const std::string text = request.json ? info_json(info) : info_text(info);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "standard output: %s\n", std::strerror(errno));
    return convert_failed_write;
  }
  return convert_done;
}

}  // namespace

int run_convert(int argc, char** argv) {
  std::string problem;
  const std::optional<convert_request> parsed =
      parse_convert_arguments(std::vector<std::string>(argv + 1, argv + argc), problem);
  if (!parsed) return bad_arguments(problem);
  const convert_request& request = *parsed;

  if (request.info) return run_info(request);

  // The input, its values as the file gives them: no display tone.
  bmp_float picture;
  read_outcome outcome;
  if (const int status = read_input(request, picture, outcome); status != convert_done)
    return status;

  map_layout from = map_layout::latlong;
  std::string layout_reason;
  if (!choose_layout(request, picture, outcome, from, layout_reason)) {
    std::fprintf(stderr,
                 "glowpeek-convert: %s: a picture of %d x %d is neither 2:1 (lat-long) nor square "
                 "(probe); say which with --from latlong or --from probe\n%s\n",
                 request.input.c_str(), picture.width, picture.height, convert_usage);
    return convert_bad_arguments;
  }
  const map_layout to =
      request.to ? *request.to
                 : (from == map_layout::latlong ? map_layout::probe : map_layout::latlong);
  if (request.tone == png_tone::viewer && request.format == output_format::png) {
    // The viewer tones the picture before it samples it; so does this.
    picture.set_tone(initial_gamma,
                     outcome.display_encoded ? display_encoded_exposure : initial_exposure);
  }

  reprojection job;
  job.from = from;
  job.to = to;
  job.turn = environment_turn(request.yaw, request.pitch, request.roll);
  job.samples = request.samples;
  if (to == map_layout::cube) {
    // A face spans 90 degrees: a quarter of the input's 360 keeps about its detail.
    const std::int32_t n = request.size != 0 ? request.size : std::max(2, picture.width / 4);
    return convert_to_cube(request, picture, job, n);
  }

  // Output size: a lat-long picture of width W has W / 360 pixels per degree along its equator
  // and a probe of width N as many at its centre, so the input's width keeps its detail.
  std::int32_t width = request.size != 0 ? request.size : picture.width;
  if (width < 2) width = 2;
  std::int32_t height = to == map_layout::latlong ? width / 2 : width;
  if (to == map_layout::view) {
    width = request.view_width;
    height = request.view_height;
  }
  // Fresh zero pages: nothing is spent on filling a store that the job overwrites.
  owned_store store;
  color* const pixels = allocate_output(store, request.output, width, height);
  if (pixels == nullptr) return convert_failed_write;

  if (to == map_layout::view) {
    // The camera looks into the turned environment: input direction = turn * camera * ray.
    const matrix3 camera = environment_turn(request.view_yaw, request.view_pitch, 0.0f);
    if (request.yaw == 0.0f && request.pitch == 0.0f && request.roll == 0.0f) {
      job.turn = camera;
    } else {
      multiply(job.turn, camera);
    }
    // The horizontal field of view spans the width: focal = (width / 2) / tan(fov / 2).
    const double half_field = request.fov * 3.14159265358979323846 / 360.0;
    job.focal_length = static_cast<float>(width * 0.5 / std::tan(half_field));
  }
  std::atomic<std::int64_t> rows_done{0};
  job.rows_done = &rows_done;
  if (!run_with_progress(
          [&] { return reproject(picture, job, pixels, width, height, stop_requested); }, rows_done,
          height))
    return stopped();

  std::string reason;
  if (!write_output(request, {width, height, pixels}, to, request.output.c_str(), reason)) {
    if (stop_requested()) return stopped();
    std::fprintf(stderr, "%s: %s\n", request.output.c_str(), reason.c_str());
    return convert_failed_write;
  }
  return convert_done;
}
