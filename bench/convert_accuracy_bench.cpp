// The converter's accuracy against a closed-form environment, beside pfstools' pfspanoramic on
// the same conversions at the same sizes.
//
// The environment is a smooth function of direction with two sharp features: a bright disc of 3
// degrees (a sun, 40 to 20 times the sky) and a thin band of half a degree along a great circle.
// Each tool gets an input picture made for its own pixel grid (every pixel the environment's
// mean over that pixel's footprint), and each output pixel is held to the environment's mean
// over its own footprint, a dense grid of directions worked in double. glowpeek-convert places
// pixels on whole coordinates (pixel x of a lat-long map of width W at x / W of the turn);
// pfspanoramic on half-integers ((x + 0.5) / W), with the same orientation of both layouts
// (measured: its polar and angular maps of a picture whose colour is its direction agree with
// ours up to that half pixel), so each is judged on its own grid.
//
//   bench_convert_accuracy CONVERTER [FOLDER]
//     runs CONVERTER (glowpeek-convert) and, when pfspanoramic, pfsin and pfsout are on the path,
//     pfspanoramic; files go to FOLDER (default: a fresh one under /tmp, removed afterwards).
//   bench_convert_accuracy --speed-inputs FOLDER
//     writes FOLDER/probe_4096.pfm and FOLDER/latlong_8192.pfm (one sample a pixel) for
//     scripts/bench_convert.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/bmp_float.h"
#include "image/worker_pool.h"
#include "picture/picture_loader.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct vec {
  double x, y, z;
};

vec normalized(vec v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

double dot(const vec& a, const vec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct rgb {
  double r = 0, g = 0, b = 0;
};

// The environment in the converter's frame: x the viewer's right at the start, y down, z front.
const vec sun = normalized({0.3, -0.5, 0.8});
const double sun_cos = std::cos(3.0 * pi / 180.0);
const vec band_normal = normalized({0.2, 1.0, -0.1});
const double band_sin = std::sin(0.25 * pi / 180.0);

rgb radiance(const vec& d) {
  rgb c{0.6 + 0.3 * d.x + 0.1 * d.y * d.z, 0.5 + 0.25 * d.y + 0.2 * d.x * d.x,
        0.6 - 0.3 * d.z + 0.1 * d.x * d.y};
  if (dot(d, sun) > sun_cos) c = {c.r + 40.0, c.g + 30.0, c.b + 20.0};
  if (std::fabs(dot(d, band_normal)) < band_sin) c = {c.r + 2.0, c.g + 2.0, c.b + 2.0};
  return c;
}

// The layouts' directions at continuous picture coordinates (u, v), written from their
// definitions.
vec latlong_at(double u, double v, double w, double h) {
  const double longitude = pi - 2.0 * pi * u / w, polar = pi - pi * v / h;
  return {std::sin(polar) * std::cos(longitude), std::cos(polar),
          std::sin(polar) * std::sin(longitude)};
}

vec probe_at(double u, double v, double n) {
  const double right = u / n - 0.5, down = v / n - 0.5;
  const double rho = std::hypot(right, down);
  if (rho == 0.0) return {1.0, 0.0, 0.0};
  const double angle = 2.0 * pi * rho;
  return {std::cos(angle), std::sin(angle) * down / rho, -std::sin(angle) * right / rho};
}

// Faces px, nx, py, ny, pz, nz; (s, t) in [0, 1] across and down the face.
vec cube_at(int face, double s, double t) {
  const double a = 2.0 * s - 1.0, b = 2.0 * t - 1.0;
  switch (face) {
    case 0:
      return normalized({1.0, b, -a});
    case 1:
      return normalized({-1.0, b, a});
    case 2:
      return normalized({a, -1.0, b});
    case 3:
      return normalized({a, 1.0, -b});
    case 4:
      return normalized({a, b, 1.0});
    default:
      return normalized({-a, b, -1.0});
  }
}

const char* const face_names[6] = {"px", "nx", "py", "ny", "pz", "nz"};

// A picture layout and its pixel grid: direction(u, v) at continuous coordinates, and the offset
// of pixel x's centre from x (0 or 0.5).
struct grid {
  std::int32_t width, height;
  double centre;
  std::function<vec(double, double)> direction;
  std::function<bool(std::int32_t, std::int32_t)> counted = [](std::int32_t, std::int32_t) {
    return true;
  };
};

// Every pixel's mean of the environment over its footprint: k x k directions at the centres of
// the footprint's cells, summed in double.
std::vector<rgb> integrate(const grid& g, int k) {
  std::vector<rgb> out(static_cast<std::size_t>(g.width) * g.height);
  run_in_parallel(static_cast<std::size_t>(g.height), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      for (std::int32_t x = 0; x < g.width; ++x) {
        rgb sum;
        for (int j = 0; j < k; ++j) {
          const double v = static_cast<double>(y) + g.centre - 0.5 + (j + 0.5) / k;
          for (int i = 0; i < k; ++i) {
            const double u = x + g.centre - 0.5 + (i + 0.5) / k;
            const rgb c = radiance(g.direction(u, v));
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
          }
        }
        const double count = static_cast<double>(k) * k;
        out[y * g.width + x] = {sum.r / count, sum.g / count, sum.b / count};
      }
    }
  });
  return out;
}

bool write_pfm(const std::string& name, std::int32_t w, std::int32_t h,
               const std::vector<rgb>& px) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "PF\n%d %d\n-1.0\n", w, h);
  std::vector<float> row(static_cast<std::size_t>(w) * 3);
  for (std::int32_t y = h - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const rgb& c = px[static_cast<std::size_t>(y) * w + x];
      row[3 * x] = static_cast<float>(c.r);
      row[3 * x + 1] = static_cast<float>(c.g);
      row[3 * x + 2] = static_cast<float>(c.b);
    }
    std::fwrite(row.data(), sizeof(float), row.size(), f);
  }
  return std::fclose(f) == 0;
}

struct error_figures {
  double rms = 0.0, max = 0.0;
  bool valid = false;
};

error_figures compare(const std::string& file, const grid& g, const std::vector<rgb>& reference) {
  bmp_float picture;
  error_figures e;
  if (load_picture(picture, file.c_str()).refused() || picture.width != g.width ||
      picture.height != g.height)
    return e;
  double sum = 0.0;
  std::size_t count = 0;
  for (std::int32_t y = 0; y < g.height; ++y) {
    for (std::int32_t x = 0; x < g.width; ++x) {
      if (!g.counted(x, y)) continue;
      const std::size_t i = static_cast<std::size_t>(y) * g.width + x;
      const color& got = picture.pixels[i];
      for (const double diff :
           {got.red - reference[i].r, got.green - reference[i].g, got.blue - reference[i].b}) {
        sum += diff * diff;
        e.max = std::max(e.max, std::fabs(diff));
        ++count;
      }
    }
  }
  e.rms = std::sqrt(sum / static_cast<double>(count));
  e.valid = true;
  return e;
}

double run_timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1.0;
}

grid latlong_grid(std::int32_t w, double centre) {
  return {w, w / 2, centre, [w](double u, double v) { return latlong_at(u, v, w, w / 2); }};
}

// A probe's pixels whose whole footprint lies inside the disc: outside it one tool writes black
// and the other what lies past straight behind.
grid probe_grid(std::int32_t n, double centre) {
  grid g{n, n, centre, [n](double u, double v) { return probe_at(u, v, n); }};
  g.counted = [n, centre](std::int32_t x, std::int32_t y) {
    return std::hypot((x + centre) / n - 0.5, (y + centre) / n - 0.5) + 0.75 / n < 0.5;
  };
  return g;
}

// The six faces stacked, face f's rows from f * n.
grid cube_grid(std::int32_t n) {
  return {n, 6 * n, 0.5, [n](double u, double v) {
            const int face = std::clamp(static_cast<int>(v / n), 0, 5);
            return cube_at(face, u / n, (v - face * n) / n);
          }};
}

// The viewer's camera at yaw 0 and pitch 0 with a horizontal field of 90 degrees.
grid view_grid(std::int32_t w, std::int32_t h) {
  return {w, h, 0.0, [w, h](double u, double v) {
            return normalized({u - w / 2.0, v - h / 2.0, w / 2.0});
          }};
}

bool have_pfspanoramic() {
  return std::system(
             "command -v pfspanoramic >/dev/null && command -v pfsin >/dev/null && "
             "command -v pfsout >/dev/null") == 0;
}

// Stacks the six face files into one picture file of n x 6n, face order px .. nz.
bool stack_faces(const std::string& pattern_before, const std::string& pattern_after,
                 std::int32_t n, const std::string& stacked) {
  std::vector<rgb> all(static_cast<std::size_t>(n) * 6 * n);
  for (int f = 0; f < 6; ++f) {
    bmp_float face;
    const std::string name = pattern_before + face_names[f] + pattern_after;
    if (load_picture(face, name.c_str()).refused() || face.width != n || face.height != n)
      return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * n; ++i) {
      const color& c = face.pixels[i];
      all[f * static_cast<std::size_t>(n) * n + i] = {c.red, c.green, c.blue};
    }
  }
  return write_pfm(stacked, n, 6 * n, all);
}

struct tool_run {
  const char* tool;
  std::string command;  // empty: the tool cannot do this conversion
  std::string output;
  std::function<bool()> after = [] { return true; };  // untimed, before the comparison
};

void report(const char* conversion, const std::string& size, const grid& g,
            const std::vector<tool_run>& runs, int k) {
  const std::vector<rgb> ours_reference = integrate(g, k);
  // pfspanoramic's grid: the same layout with half-integer centres.
  grid shifted = g;
  shifted.centre = 0.5;
  std::vector<rgb> half_reference;
  for (const tool_run& run : runs) {
    if (run.command.empty()) {
      std::printf("| %s | %s | %s | - | - | - |\n", conversion, size.c_str(), run.tool);
      continue;
    }
    double seconds = run_timed(run.command);
    if (seconds >= 0 && !run.after()) seconds = -1.0;
    const bool half_grid = std::strncmp(run.tool, "pfspanoramic", 12) == 0;
    if (half_grid && half_reference.empty()) half_reference = integrate(shifted, k);
    const error_figures e = seconds < 0 ? error_figures{}
                                        : compare(run.output, half_grid ? shifted : g,
                                                  half_grid ? half_reference : ours_reference);
    if (!e.valid) {
      std::printf("| %s | %s | %s | failed | | |\n", conversion, size.c_str(), run.tool);
      continue;
    }
    std::printf("| %s | %s | %s | %.5f | %.4f | %.2f s |\n", conversion, size.c_str(), run.tool,
                e.rms, e.max, seconds);
    std::fflush(stdout);
  }
}

int speed_inputs(const std::string& folder) {
  const grid probe = probe_grid(4096, 0.0);
  if (!write_pfm(folder + "/probe_4096.pfm", 4096, 4096, integrate(probe, 1))) return 1;
  const grid latlong = latlong_grid(8192, 0.0);
  if (!write_pfm(folder + "/latlong_8192.pfm", 8192, 4096, integrate(latlong, 1))) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--speed-inputs") == 0) return speed_inputs(argv[2]);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s CONVERTER [FOLDER] | --speed-inputs FOLDER\n", argv[0]);
    return 1;
  }
  const std::string converter = argv[1];
  std::string folder;
  bool own_folder = false;
  if (argc == 3) {
    folder = argv[2];
  } else {
    char name[] = "/tmp/glowpeek-accuracy-XXXXXX";
    if (mkdtemp(name) == nullptr) return 1;
    folder = name;
    own_folder = true;
  }
  const bool pfs = have_pfspanoramic();
  std::printf("%zu threads%s\n\n", worker_count(),
              pfs ? "" : "; pfspanoramic not found: its rows are left out");
  // The references: 16 x 16 directions a pixel (the disc's edge is then within 1/16 of a
  // pixel's coverage); the inputs: 8 x 8.
  constexpr int k = 16, k_input = 8;

  // The inputs, one for each grid.
  const std::int32_t probe_in = 1024, latlong_in = 2048;
  const std::string probe_ours = folder + "/probe_ours.pfm", probe_pfs = folder + "/probe_pfs.pfm";
  const std::string latlong_ours = folder + "/latlong_ours.pfm",
                    latlong_pfs = folder + "/latlong_pfs.pfm";
  write_pfm(probe_ours, probe_in, probe_in, integrate(probe_grid(probe_in, 0.0), k_input));
  write_pfm(probe_pfs, probe_in, probe_in, integrate(probe_grid(probe_in, 0.5), k_input));
  write_pfm(latlong_ours, latlong_in, latlong_in / 2,
            integrate(latlong_grid(latlong_in, 0.0), k_input));
  write_pfm(latlong_pfs, latlong_in, latlong_in / 2,
            integrate(latlong_grid(latlong_in, 0.5), k_input));

  std::printf("| conversion | output | tool | RMS | max | time |\n|---|---|---|---|---|---|\n");
  const auto pfs_command = [&](const std::string& in, const char* projections, std::int32_t w,
                               const char* options, const std::string& out) {
    if (!pfs) return std::string();
    return "pfsin " + in + " | pfspanoramic " + projections + " -w " + std::to_string(w) + " " +
           options + " | pfsout " + out;
  };
  const auto ours_command = [&](const std::string& in, const std::string& arguments,
                                const std::string& out) {
    return converter + " " + in + " " + out + " " + arguments;
  };

  for (const std::int32_t w : {512, 1024, 2048}) {
    const std::string out = folder + "/out.pfm";
    const std::string size = std::to_string(w) + " x " + std::to_string(w / 2);
    const std::string from = "--from probe --to latlong --size " + std::to_string(w);
    report(
        "probe 1024 -> lat-long", size, latlong_grid(w, 0.0),
        {{"glowpeek-convert", ours_command(probe_ours, from, out), out},
         {"glowpeek-convert --filter bilinear",
          ours_command(probe_ours, from + " --filter bilinear", out), out},
         {"pfspanoramic -i", pfs_command(probe_pfs, "angular+polar", w, "-i", out), out},
         {"pfspanoramic -i -o 4", pfs_command(probe_pfs, "angular+polar", w, "-i -o 4", out), out}},
        k);
  }
  for (const std::int32_t n : {256, 512, 1024}) {
    const std::string out = folder + "/out.pfm";
    const std::string size = std::to_string(n) + " x " + std::to_string(n);
    const std::string to = "--from latlong --to probe --size " + std::to_string(n);
    report("lat-long 2048 -> probe", size, probe_grid(n, 0.0),
           {{"glowpeek-convert", ours_command(latlong_ours, to, out), out},
            {"glowpeek-convert --filter bilinear",
             ours_command(latlong_ours, to + " --filter bilinear", out), out},
            {"pfspanoramic -i", pfs_command(latlong_pfs, "polar+angular", n, "-i", out), out},
            {"pfspanoramic -i -o 4", pfs_command(latlong_pfs, "polar+angular", n, "-i -o 4", out),
             out}},
           k);
  }
  for (const std::int32_t n : {128, 256, 512}) {
    const std::string pattern = folder + "/face_{face}.pfm";
    const std::string stacked = folder + "/faces.pfm";
    const std::string to = "--to cube --size " + std::to_string(n);
    std::vector<tool_run> runs;
    for (const char* filter : {"", " --filter bilinear"}) {
      // Written as six files, then stacked for the comparison.
      runs.push_back(
          {*filter == '\0' ? "glowpeek-convert" : "glowpeek-convert --filter bilinear",
           ours_command(latlong_ours, to + filter, pattern), stacked,
           [&folder, n, stacked] { return stack_faces(folder + "/face_", ".pfm", n, stacked); }});
    }
    runs.push_back({"pfspanoramic (no cube projection)", "", ""});
    report("lat-long 2048 -> cube", std::to_string(n) + " x " + std::to_string(n) + " x 6",
           cube_grid(n), runs, k);
  }
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 960}}) {
    const std::string out = folder + "/out.pfm";
    const std::string to =
        "--to view --fov 90 --width " + std::to_string(w) + " --height " + std::to_string(h);
    report("lat-long 2048 -> view 90 degrees", std::to_string(w) + " x " + std::to_string(h),
           view_grid(w, h),
           {{"glowpeek-convert", ours_command(latlong_ours, to, out), out},
            {"glowpeek-convert --filter bilinear",
             ours_command(latlong_ours, to + " --filter bilinear", out), out},
            {"pfspanoramic (no perspective projection)", "", ""}},
           k);
  }
  if (own_folder) std::system(("rm -rf " + folder).c_str());
  return 0;
}
