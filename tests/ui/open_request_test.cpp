// The O key in process, on Qt's offscreen platform: the real open requester, answered from a
// timer as a user would answer it, in the shown picture's folder with the pictures' filter first;
// the chosen file becomes the picture with the view kept and the tone afresh, and a cancel or a
// file that does not read changes nothing (the latter told on standard error and in a notice).
#include "ui/open_request.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byte_file.h"
#include "tests/support/captured_error_output.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scratch_settings.h"
#include "tests/ui/key_window.h"
#include "ui/file_watch.h"

namespace {

// The file dialog keeps its history in the user's Qt settings; these tests keep theirs apart.
const bool settings_moved = !scratch_settings::folder().empty();

// Answers every file requester shown while it lives with chosen, or with a cancel when chosen is
// empty, and keeps what it showed.
class open_answer {
 public:
  explicit open_answer(std::string chosen) : chosen_(std::move(chosen)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      ++shown_;
      title_ = dialog->windowTitle().toStdString();
      directory_ = dialog->directory().absolutePath().toStdString();
      filters_ = dialog->nameFilters();
      opens_existing_ = dialog->acceptMode() == QFileDialog::AcceptOpen &&
                        dialog->fileMode() == QFileDialog::ExistingFile;
      if (chosen_.empty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(QString::fromStdString(chosen_));
      static_cast<QDialog*>(dialog)->accept();
      if (dialog->isVisible()) dialog->reject();
    });
    timer_.start();
  }

  int shown_ = 0;
  std::string title_, directory_;
  QStringList filters_;
  bool opens_existing_ = false;

 private:
  std::string chosen_;
  QTimer timer_;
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

  std::vector<std::string> titles_, texts_;

 private:
  QTimer timer_;
};

// A PFM file of width x 1 colour pixels, each channel value, little-endian.
std::string pfm_row(int width, float value) {
  std::string file = "PF\n" + std::to_string(width) + " 1\n-1.0\n";
  for (int i = 0; i < 3 * width; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) file.push_back(static_cast<char>(bits >> (8 * b) & 0xFF));
  }
  return file;
}

class open_request : public key_window {
 protected:
  void SetUp() override {
    key_window::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(settings_moved);
    make_picture(4, 2, [](int, int) { return color{0.25f, 0.25f, 0.25f}; });
    picture_file_name = folder.file("shown.hdr");
    // A turned, zoomed panorama view with a brighter step pending.
    render_mode = 2;
    yaw = 35.0f;
    pitch = -10.0f;
    focal_length = 123.0f;
    tone_request = 1;
  }
  void TearDown() override {
    // The shown file is watched for rewrites once it has been opened.
    stop_watching_shown_picture();
    picture_file_name.clear();
    key_window::TearDown();
  }

  void expect_old_picture() {
    EXPECT_EQ(picture.width, 4);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.pixels[0].red, 0.25f);
    EXPECT_EQ(picture_file_name, folder.file("shown.hdr"));
    EXPECT_EQ(tone_request, 1);
  }

  scratch_folder folder{"glowpeek_open"};
};

TEST_F(open_request, shows_the_chosen_file_with_the_view_kept_and_the_tone_afresh) {
  const std::string chosen = folder.file("other sky.pfm");
  // 0.3 is not exact in binary: the display tone's rounding shows.
  write_bytes(chosen, pfm_row(3, 0.3f));
  open();
  const open_answer answer(chosen);
  handle(0x18);
  EXPECT_EQ(answer.shown_, 1);
  EXPECT_EQ(answer.title_, "Please select a picture to open");
  EXPECT_EQ(answer.directory_, folder.path());
  EXPECT_TRUE(answer.opens_existing_);
  EXPECT_EQ(answer.filters_,
            (QStringList{"Pictures (*.hdr *.pic *.rgbe *.exr *.pfm *.png *.jpg *.jpeg *.bmp)",
                         "All files (*)"}));

  ASSERT_EQ(picture.width, 3);
  EXPECT_EQ(picture.height, 1);
  // The display tone on the new store: (v * 0.5) ^ (1 / 2.2), the power in double.
  const float expected = static_cast<float>(std::pow(
      static_cast<double>(0.3f * 0.5f), static_cast<double>(static_cast<float>(1.0 / 2.2))));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(picture.pixels[i].green, expected) << i;
  EXPECT_EQ(tone_request, 0) << "the old picture's brighter step still pending";
  EXPECT_EQ(render_mode, 2);
  EXPECT_EQ(yaw, 35.0f);
  EXPECT_EQ(pitch, -10.0f);
  EXPECT_EQ(focal_length, 123.0f);
  EXPECT_EQ(display_width, 8);
  EXPECT_EQ(redraw_needed, 1);
  EXPECT_EQ(picture_file_name, chosen);
  EXPECT_EQ(window_widget()->windowTitle().toStdString(), "other sky.pfm \u2014 Glowpeek");
}

TEST_F(open_request, a_cancel_or_a_file_that_does_not_read_changes_nothing) {
  const std::string broken = folder.file("broken.pfm");
  write_bytes(broken, "PF\n3 1\n-1.0\n");
  open();
  {
    const notice_answer notices;
    const open_answer answer("");
    handle(0x18);
    EXPECT_EQ(answer.shown_, 1);
    EXPECT_TRUE(notices.titles_.empty()) << "a cancel was told";
    expect_old_picture();
  }
  const captured_error_output errors;
  {
    const notice_answer notices;
    const open_answer answer(broken);
    handle(0x18);
    EXPECT_EQ(answer.shown_, 1);
    // Told in the window too: the file and the same reason.
    ASSERT_EQ(notices.titles_.size(), 1u);
    EXPECT_EQ(notices.titles_[0], "Open failed \u2014 Glowpeek");
    const std::string text = notices.texts_[0];
    EXPECT_EQ(text.rfind("Couldn't open " + broken + "\n", 0), 0u) << text;
    const std::string reason = text.substr(text.find('\n') + 1);
    EXPECT_FALSE(reason.empty());
    bool same_reason = false;
    for (const std::string& line : errors.lines()) same_reason |= line == broken + ": " + reason;
    EXPECT_TRUE(same_reason) << errors.text();
  }
  expect_old_picture();
  // One line that names the file and the reason (Qt may say things of its own beside it).
  int named = 0;
  for (const std::string& line : errors.lines())
    if (line.find(broken) != std::string::npos) {
      ++named;
      EXPECT_EQ(line.rfind(broken + ": ", 0), 0u) << line;
    }
  EXPECT_EQ(named, 1) << errors.text();
}

// The pictures' filter lists names in capitals too, and leaves other names out. The folder is
// listed in the background: the listing is waited for, up to two seconds.
TEST_F(open_request, lists_pictures_named_in_any_case_and_nothing_else) {
  write_bytes(folder.file("UPPER.HDR"), "a picture in capitals");
  write_bytes(folder.file("lower.exr"), "a picture");
  write_bytes(folder.file("notes.txt"), "no picture");
  open();
  QStringList listed;
  QTimer look;
  QElapsedTimer waited;
  waited.start();
  look.setInterval(5);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model == nullptr) return;
    const QModelIndex shown = model->index(QString::fromStdString(folder.path()));
    listed.clear();
    for (int row = 0; row < model->rowCount(shown); ++row)
      listed << model->index(row, 0, shown).data().toString();
    if (listed.size() >= 2 || waited.elapsed() > 2000) dialog->reject();
  });
  look.start();
  handle(0x18);
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"UPPER.HDR", "lower.exr"}));
}

}  // namespace
