// What the status line costs an event loop pass that changed what it shows: the readout of the
// pixel under the pointer (in each mode, at the view's far corner, where the whole-picture mode's
// repeated additions are longest) and the composition of the text, beside the render step of the
// same view it follows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/render_view.h"
#include "view/pixel_readout.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/zero_filled_store.h"
#include "ui/status_line.h"

namespace {

constexpr std::int32_t width = 2048, height = 1024;
constexpr std::int32_t view_width = 1280, view_height = 720;

void make_picture() {
  if (picture.pixels != nullptr) return;
  picture.width = width;
  picture.height = height;
  picture.pixels = static_cast<color*>(
      allocate_pixel_store(static_cast<std::size_t>(width) * height * sizeof(color)));
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
    picture.pixels[i] = {0.1f * static_cast<float>(i % 7), 0.5f, 0.25f};
  lightmap.picture = &picture;
  spheremap.picture = &picture;
}

void readout_and_text(benchmark::State& state) {
  make_picture();
  const auto mode = static_cast<std::int32_t>(state.range(0));
  yaw = 30.0f;
  pitch = -10.0f;
  update_orientation();
  const readout_view view{mode, view_width, view_height, 400.0f, camera_matrix};
  const stored_tone tone{initial_gamma, initial_exposure, 1};
  status_line_state line;
  line.file_name = "/skies/pano.hdr";
  line.width = width;
  line.height = height;
  line.format = "Radiance";
  line.mode = mode;
  line.view_width = view_width;
  line.brightness_steps = 1;
  line.pointer_on_view = true;
  for (auto _ : state) {
    read_pixel(picture.pixels, width, height, view, tone, view_width - 1, view_height - 1,
               &line.pointer);
    std::string text = status_line_text(line);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(readout_and_text)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The render step that each such pass follows, for scale.
void render_step(benchmark::State& state) {
  make_picture();
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(view_width) * view_height);
  display_buffer = buffer.data();
  display_width = view_width;
  display_height = view_height;
  reset_view();
  render_mode = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) render_view();
  display_buffer = nullptr;
}
BENCHMARK(render_step)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
