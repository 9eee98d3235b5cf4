// The save flow of the S key in process, on Qt's offscreen platform: the real requester answered
// from a timer as a user would answer it, and every saved file read back with libpng and compared
// with the picture or with what the render step put on the screen.
#include "ui/save_view.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QAbstractButton>
#include <QFileDialog>
#include <QStringList>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "view/color_to_bytes.h"
#include "picture/save_dialog.h"
#include "tests/support/captured_error_output.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scratch_settings.h"
#include "tests/ui/key_window.h"

namespace {

namespace fs = std::filesystem;

// The file dialog keeps its history in the user's Qt settings; these tests keep theirs apart,
// set before any test creates the application.
const bool settings_moved = !scratch_settings::folder().empty();

// Answers every file requester shown while it lives: with chosen when it is not empty, else with
// a cancel. Counts the requesters.
class requester_answer {
 public:
  explicit requester_answer(std::string chosen) : chosen_(std::move(chosen)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      ++shown_;
      title_ = dialog->windowTitle().toStdString();
      directory_ = dialog->directory().absolutePath().toStdString();
      // What the name field proposes, as the path it would save to.
      const QStringList proposed = dialog->selectedFiles();
      proposed_ = proposed.isEmpty() ? std::string() : proposed.constFirst().toStdString();
      filters_ = dialog->nameFilters().join(';').toStdString();
      if (chosen_.empty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(QString::fromStdString(chosen_));
      static_cast<QDialog*>(dialog)->accept();
      // A choice the dialog did not take ends as a cancel instead of a hang.
      if (dialog->isVisible()) dialog->reject();
    });
    timer_.start();
  }

  int shown() const { return shown_; }
  const std::string& title() const { return title_; }
  const std::string& directory() const { return directory_; }
  const std::string& proposed() const { return proposed_; }
  const std::string& filters() const { return filters_; }

 private:
  std::string chosen_;
  QTimer timer_;
  int shown_ = 0;
  std::string title_;
  std::string directory_;
  std::string proposed_;
  std::string filters_;
};

// Dismisses every failure notice shown while it lives, as a user would with OK, and keeps the
// title and text of each.
class notice_answer {
 public:
  notice_answer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      titles_.push_back(box->windowTitle().toStdString());
      texts_.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }

  const std::vector<std::string>& titles() const { return titles_; }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  QTimer timer_;
  std::vector<std::string> titles_;
  std::vector<std::string> texts_;
};

using rgb = std::array<int, 3>;

// A PNG file as libpng reads it: its size, whether it is 8-bit truecolour without alpha, and
// its pixels row by row.
struct png_contents {
  bool read = false;
  bool truecolour_8_bit = false;
  int width = 0, height = 0;
  std::vector<rgb> pixels;
  rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

png_contents read_png(const std::string& file_name) {
  png_contents contents;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file_name.c_str()) == 0) return contents;
  contents.truecolour_8_bit = image.format == PNG_FORMAT_RGB;
  contents.width = static_cast<int>(image.width);
  contents.height = static_cast<int>(image.height);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return contents;
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    contents.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  contents.read = true;
  return contents;
}

rgb bytes_of(const color& c) {
  const std::array<std::uint8_t, 4> b = color_to_bytes(c);
  return {b[0], b[1], b[2]};
}

// Red grows to the right and green downward, in the picture and in the start views, so a
// flipped or mirrored export differs from both. Each channel of every pixel below 0.5, so that a
// brighter step never clips.
color coded(int x, int y) {
  return {(static_cast<float>(x) + 0.5f) / 64.0f, (static_cast<float>(y) + 0.5f) / 32.0f, 0.3f};
}

class save_flow : public key_window {
 protected:
  scratch_folder folder;
  std::string target;

  void SetUp() override {
    key_window::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(settings_moved);
    make_picture(24, 12, coded);
    make_view(16, 10);
    focal_length = 12.0f;
    target = folder.path() + "/saved.png";
  }

  // Presses S with the requester answered by choosing the target; the file as read back.
  png_contents save() {
    fs::remove(target);
    const requester_answer answer(target);
    handle(0x21);
    EXPECT_EQ(answer.shown(), 1);
    EXPECT_EQ(answer.title(), "Please select filename to save");
    return read_png(target);
  }

  // The display buffer's pixel (x, y) as red, green, blue.
  rgb shown(int x, int y) const {
    std::uint8_t b[4];
    std::memcpy(b, &buffer[static_cast<std::size_t>(y) * display_width + x], 4);
    return {b[0], b[1], b[2]};
  }

  // Whether file holds exactly the picture's stored colours, or exactly the screen.
  static bool holds_picture(const png_contents& file) {
    if (!file.read || file.width != picture.width || file.height != picture.height) return false;
    for (int y = 0; y < file.height; ++y)
      for (int x = 0; x < file.width; ++x)
        if (file.at(x, y) != bytes_of(picture.pixels[y * picture.width + x])) return false;
    return true;
  }

  bool holds_screen(const png_contents& file) const {
    if (!file.read || file.width != display_width || file.height != display_height) return false;
    for (int y = 0; y < file.height; ++y)
      for (int x = 0; x < file.width; ++x)
        if (file.at(x, y) != shown(x, y)) return false;
    return true;
  }
};

struct mode_case {
  const char* name;
  std::int32_t mode;
  int width, height;
};

void PrintTo(const mode_case& c, std::ostream* out) {
  *out << c.name;
}

class save_flow_modes : public save_flow, public ::testing::WithParamInterface<mode_case> {};

TEST_P(save_flow_modes, saves_the_picture_in_mode_0_and_the_screen_in_modes_1_and_2) {
  const mode_case& c = GetParam();
  render_mode = c.mode;
  render_view();
  redraw_needed = 0;

  const png_contents file = save();

  ASSERT_TRUE(file.read);
  EXPECT_TRUE(file.truecolour_8_bit);
  EXPECT_EQ(file.width, c.width);
  EXPECT_EQ(file.height, c.height);
  if (c.mode == 0) {
    // The whole picture at its own size, not the stretched screen.
    EXPECT_TRUE(holds_picture(file));
  } else {
    EXPECT_TRUE(holds_screen(file));
    // Not a flat view: the comparison means something.
    EXPECT_NE(file.at(0, 0), file.at(15, 9));
  }
  EXPECT_EQ(redraw_needed, 0);
}

INSTANTIATE_TEST_SUITE_P(modes, save_flow_modes,
                         ::testing::Values(mode_case{"picture", 0, 24, 12},
                                           mode_case{"light_probe", 1, 16, 10},
                                           mode_case{"latitude_longitude", 2, 16, 10}),
                         [](const ::testing::TestParamInfo<mode_case>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(save_flow, a_view_takes_the_last_render_steps_turn_and_the_current_focal_length) {
  render_view();
  // A turn that no render step has seen yet is not in the saved view.
  handle(0x4F);
  EXPECT_TRUE(holds_screen(save()));

  render_view();
  const std::vector<std::uint32_t> before_zoom = buffer;
  handle(0x31);
  const png_contents zoomed = save();
  EXPECT_FALSE(holds_screen(zoomed));
  render_view();
  EXPECT_NE(buffer, before_zoom);
  EXPECT_TRUE(holds_screen(zoomed));
}

TEST_F(save_flow, a_brighter_step_reaches_the_file_only_after_a_render_step) {
  render_mode = 0;
  std::vector<color> original(picture.pixels, picture.pixels + 24 * 12);
  open();

  // C and S in one input call: the brightening is still pending when the picture is saved.
  png_contents file;
  {
    fs::remove(target);
    const requester_answer answer(target);
    tap(Qt::Key_C);
    tap(Qt::Key_S);
    new_input();
    EXPECT_EQ(answer.shown(), 1);
    file = read_png(target);
  }
  EXPECT_EQ(tone_request, 1);
  ASSERT_TRUE(holds_picture(file));
  EXPECT_EQ(file.at(3, 2), bytes_of(original[2 * 24 + 3]));

  // After the render step the stored colours have doubled, and so has the saved picture.
  render_view();
  file = save();
  ASSERT_TRUE(holds_picture(file));
  const color doubled{original[2 * 24 + 3].red * 2.0f, original[2 * 24 + 3].green * 2.0f,
                      original[2 * 24 + 3].blue * 2.0f};
  EXPECT_EQ(file.at(3, 2), bytes_of(doubled));
  EXPECT_NE(file.at(3, 2), bytes_of(original[2 * 24 + 3]));
}

TEST_F(save_flow, a_cancelled_requester_leaves_view_picture_and_disk_untouched) {
  render_view();
  handle(0x4D);
  handle(0x34);
  redraw_needed = 0;
  const float seen_yaw = yaw, seen_pitch = pitch, seen_focal_length = focal_length;
  const std::vector<std::uint32_t> screen = buffer;
  const std::vector<color> stored(picture.pixels, picture.pixels + 24 * 12);
  const std::string drawer = remembered_drawer;

  {
    const requester_answer cancel("");
    EXPECT_EQ(handle(0x21), key_window_support::super_result);
    EXPECT_EQ(cancel.shown(), 1);
  }

  EXPECT_EQ(yaw, seen_yaw);
  EXPECT_EQ(pitch, seen_pitch);
  EXPECT_EQ(focal_length, seen_focal_length);
  EXPECT_EQ(render_mode, 1);
  EXPECT_EQ(tone_request, 2);
  EXPECT_EQ(redraw_needed, 0);
  EXPECT_EQ(buffer, screen);
  EXPECT_EQ(std::memcmp(stored.data(), picture.pixels, stored.size() * sizeof(color)), 0);
  EXPECT_EQ(std::string(remembered_drawer), drawer);
  EXPECT_TRUE(folder.entries().empty());
}

// A save whose file cannot be made names the file and the reason in one line on standard error
// (other lines there are Qt's own), and the program goes on: the next key turns the view, and
// the next save to a name that can be written succeeds.
TEST_F(save_flow, a_failed_write_names_file_and_reason_on_standard_error_and_input_goes_on) {
  render_view();
  // A link into a folder that does not exist: the requester takes it for a new name, and the
  // write finds no folder to put the file in.
  ASSERT_EQ(symlink((folder.path() + "/gone/saved.png").c_str(), target.c_str()), 0);
  std::vector<std::string> error_lines;
  const notice_answer notice;
  {
    const captured_error_output error_output;
    const requester_answer answer(target);
    EXPECT_EQ(handle(0x21), key_window_support::super_result);
    EXPECT_EQ(answer.shown(), 1);
    error_lines = error_output.lines();
  }
  EXPECT_EQ(std::count(error_lines.begin(), error_lines.end(),
                       target + ": No such file or directory"),
            1)
      << testing::PrintToString(error_lines);
  // The window tells it too, until the user dismisses it.
  EXPECT_EQ(notice.titles(), std::vector<std::string>{"Save failed \u2014 Glowpeek"});
  EXPECT_EQ(notice.texts(),
            std::vector<std::string>{"Couldn't save " + target + "\nNo such file or directory"});
  EXPECT_EQ(folder.entries(), std::vector<std::string>{fs::path(target).filename().string()});
  EXPECT_FALSE(fs::exists(folder.path() + "/gone"));

  redraw_needed = 0;
  EXPECT_EQ(handle(0x4F), key_window_support::super_result);
  EXPECT_EQ(yaw, 5.0f);
  EXPECT_EQ(redraw_needed, 1);
  EXPECT_TRUE(holds_screen(save()));
  // A save that works says nothing in the window.
  EXPECT_EQ(notice.titles().size(), 1u);
}

// The first requester of a run opens in the picture's folder with a name made from the picture's;
// each later one opens where the last save went, and proposes the name for what it saves.
TEST_F(save_flow,
       proposes_the_pictures_folder_first_then_the_last_one_and_a_name_from_the_picture) {
  const std::string pictures = folder.make_folder("pictures");
  const std::string elsewhere = folder.make_folder("elsewhere");
  picture_file_name = pictures + "/sky.probe.hdr";
  std::strcpy(remembered_drawer, "PROGDIR:");
  render_view();

  struct step {
    std::int32_t mode;
    std::string chosen, directory, proposed;
  };
  const step steps[] = {
      {1, elsewhere + "/first.png", pictures, pictures + "/sky.probe_view.png"},
      // A cancel moves nothing.
      {0, "", elsewhere, elsewhere + "/sky.probe.png"},
      {2, elsewhere + "/second", elsewhere, elsewhere + "/sky.probe_view.png"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE("mode " + std::to_string(s.mode) + ", choosing " + s.chosen);
    render_mode = s.mode;
    const requester_answer answer(s.chosen);
    handle(0x21);
    ASSERT_EQ(answer.shown(), 1);
    EXPECT_EQ(answer.directory(), s.directory);
    EXPECT_EQ(answer.proposed(), s.proposed);
    EXPECT_EQ(answer.filters(), "PNG pictures (*.png)");
  }
  // A name without an extension was saved with ".png".
  std::vector<std::string> saved;
  for (const auto& entry : fs::directory_iterator(elsewhere))
    saved.push_back(entry.path().filename().string());
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, (std::vector<std::string>{"first.png", "second.png"}));
  picture_file_name.clear();
  std::strcpy(remembered_drawer, "PROGDIR:");
}

struct nothing_case {
  const char* name;
  std::int32_t mode;
  void (*arrange)();
  bool out_of_memory = false;
};

void PrintTo(const nothing_case& c, std::ostream* out) {
  *out << c.name;
}

class save_flow_nothing : public save_flow, public ::testing::WithParamInterface<nothing_case> {};

void forget_picture() {
  release_pixel_store(picture.pixels);
  picture.pixels = nullptr;
  picture.width = picture.height = 0;
}

TEST_P(save_flow_nothing, writes_no_file_when_there_is_nothing_to_save) {
  const nothing_case& c = GetParam();
  render_mode = c.mode;
  c.arrange();
  // Nothing to save is no failure; memory that runs out is, and the window says so.
  const notice_answer notice;
  const png_contents file = save();
  EXPECT_FALSE(file.read);
  EXPECT_TRUE(folder.entries().empty());
  std::vector<std::string> expected;
  if (c.out_of_memory) expected.push_back("Couldn't save " + target + "\nCannot allocate memory");
  EXPECT_EQ(notice.texts(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, save_flow_nothing,
    ::testing::Values(nothing_case{"empty_picture_in_mode_0", 0, forget_picture},
                      nothing_case{"no_display_buffer_in_mode_1", 1,
                                   [] { display_buffer = nullptr; }},
                      // An export image of 2^31 - 1 squared pixels: no memory holds it, and the
                      // save is abandoned before a single pixel is computed.
                      nothing_case{"export_image_too_large_in_mode_2", 2,
                                   [] { display_width = display_height = INT32_MAX; },
                                   true}),
    [](const ::testing::TestParamInfo<nothing_case>& row) { return std::string(row.param.name); });

}  // namespace
