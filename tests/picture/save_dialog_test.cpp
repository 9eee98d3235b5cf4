// ask_file_name with the real requester on Qt's offscreen platform: while
// ask_file_name waits in the modal dialog, a timer finds the dialog and
// answers it the way a user would.
#include "picture/save_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char title[] = "Please select filename to save";

// Runs action once a widget of the given type is the active modal widget,
// polling from a timer that the event loop of the modal dialog drives.
template <typename modal_widget>
class answer_when_shown {
 public:
  explicit answer_when_shown(std::function<void(modal_widget*)> action) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, action] {
      auto* widget = qobject_cast<modal_widget*>(QApplication::activeModalWidget());
      if (widget == nullptr || !widget->isVisible()) return;
      timer_.stop();
      action(widget);
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// What the requester showed when it opened.
struct shown_requester {
  bool opened = false;
  std::string title;
  std::string directory;
  int height = 0;
  QFileDialog::FileMode file_mode = QFileDialog::AnyFile;
  QFileDialog::AcceptMode accept_mode = QFileDialog::AcceptOpen;
  bool dirs_only = false;
};

shown_requester record(QFileDialog* dialog) {
  shown_requester shown;
  shown.opened = true;
  shown.title = dialog->windowTitle().toStdString();
  shown.directory = dialog->directory().canonicalPath().toStdString();
  shown.height = dialog->height();
  shown.file_mode = dialog->fileMode();
  shown.accept_mode = dialog->acceptMode();
  shown.dirs_only = dialog->testOption(QFileDialog::ShowDirsOnly);
  return shown;
}

// What the dialog's accept button does (QFileDialog keeps its override protected).
void press_accept(QFileDialog* dialog) {
  static_cast<QDialog*>(dialog)->accept();
}

// One request answered by choosing path (a file, or a folder in drawers-only
// mode), or by a cancel when path is empty.
struct request_result {
  bool chosen;
  shown_requester shown;
};

request_result request(const std::string& path, char* name_buffer, char* drawer,
                       bool drawers_only) {
  shown_requester shown;
  const answer_when_shown<QFileDialog> answer([&](QFileDialog* dialog) {
    shown = record(dialog);
    if (path.empty()) {
      dialog->reject();
    } else {
      dialog->selectFile(QString::fromStdString(path));
      press_accept(dialog);
      // A choice the dialog did not take ends as a cancel instead of a hang.
      if (dialog->isVisible()) dialog->reject();
    }
  });
  const bool chosen = ask_file_name(title, name_buffer, drawer, drawers_only);
  return {chosen, shown};
}

// A drawer buffer holding text.
struct drawer_buffer {
  char text[name_buffer_size];
  explicit drawer_buffer(const std::string& start) {
    std::memset(text, 0, sizeof text);
    start.copy(text, sizeof text - 1);
  }
};

std::string program_folder() {
  return fs::canonical(fs::read_symlink("/proc/self/exe").parent_path()).string();
}

TEST(save_dialog, joins_the_chosen_drawer_and_file_name) {
  const scratch_folder folder;
  struct join_case {
    const char* name;
    std::string drawer;
    std::string file_name;
    std::string joined;
  };
  // The root folder is the drawer that already ends in a separator.
  const join_case cases[] = {
      {"drawer without a trailing separator", folder.path(), "out.png", folder.path() + "/out.png"},
      {"drawer with a trailing separator", "/", "glowpeek_save_dialog_test.png",
       "/glowpeek_save_dialog_test.png"},
  };
  for (const join_case& c : cases) {
    SCOPED_TRACE(c.name);
    drawer_buffer drawer(folder.path());
    char name[name_buffer_size] = "";

    const request_result result =
        request(c.drawer == "/" ? "/" + c.file_name : c.drawer + "/" + c.file_name, name,
                drawer.text, false);

    ASSERT_TRUE(result.shown.opened);
    EXPECT_EQ(result.shown.title, title);
    EXPECT_EQ(result.shown.directory, folder.path());
    EXPECT_EQ(result.shown.height, 400);
    EXPECT_EQ(result.shown.file_mode, QFileDialog::AnyFile);
    EXPECT_EQ(result.shown.accept_mode, QFileDialog::AcceptSave);
    EXPECT_FALSE(result.shown.dirs_only);
    ASSERT_TRUE(result.chosen);
    EXPECT_EQ(std::string(name), c.joined);
    EXPECT_EQ(std::string(drawer.text), c.drawer);
    EXPECT_FALSE(fs::exists(c.joined)) << "the requester writes no file";
  }
}

TEST(save_dialog, starts_in_the_program_folder_then_where_the_last_request_ended) {
  const scratch_folder folder;
  const std::string first = folder.make_folder("first");
  const std::string second = folder.make_folder("second");
  char name[name_buffer_size] = "unchanged";

  EXPECT_STREQ(remembered_drawer, "PROGDIR:");
  request_result result = request(first + "/a.png", name, remembered_drawer, false);
  EXPECT_EQ(result.shown.directory, program_folder());
  ASSERT_TRUE(result.chosen);
  EXPECT_EQ(std::string(remembered_drawer), first);

  // A cancel changes neither the name nor the drawer.
  std::strcpy(name, "unchanged");
  result = request("", name, remembered_drawer, false);
  ASSERT_TRUE(result.shown.opened);
  EXPECT_EQ(result.shown.directory, first);
  EXPECT_FALSE(result.chosen);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(std::string(remembered_drawer), first);

  result = request(second + "/b.png", name, remembered_drawer, false);
  EXPECT_EQ(result.shown.directory, first);
  ASSERT_TRUE(result.chosen);
  EXPECT_EQ(std::string(name), second + "/b.png");
  EXPECT_EQ(std::string(remembered_drawer), second);

  // Without a drawer to remember the request starts in the program's folder.
  result = request(first + "/c.png", name, nullptr, false);
  EXPECT_EQ(result.shown.directory, program_folder());
  ASSERT_TRUE(result.chosen);
  EXPECT_EQ(std::string(name), first + "/c.png");
  EXPECT_EQ(std::string(remembered_drawer), second);
}

TEST(save_dialog, drawers_only_offers_folders_and_gives_the_drawer_alone) {
  const scratch_folder folder;
  const std::string chosen = folder.make_folder("chosen");
  drawer_buffer drawer(folder.path());
  char name[name_buffer_size] = "";

  const request_result result = request(chosen, name, drawer.text, true);

  EXPECT_EQ(result.shown.file_mode, QFileDialog::Directory);
  EXPECT_TRUE(result.shown.dirs_only);
  ASSERT_TRUE(result.chosen);
  EXPECT_EQ(std::string(name), chosen);
  EXPECT_EQ(std::string(drawer.text), chosen);
}

TEST(save_dialog, asks_before_an_existing_file_is_chosen) {
  const scratch_folder folder;
  const std::string existing = folder.path() + "/existing.png";
  std::ofstream(existing) << "an earlier file";
  drawer_buffer drawer(folder.path());
  char name[name_buffer_size] = "";

  bool asked_twice = false;
  bool open_after_no = false;
  const answer_when_shown<QFileDialog> answer([&](QFileDialog* dialog) {
    dialog->selectFile(QString::fromStdString(existing));
    int asked = 0;
    {
      const answer_when_shown<QMessageBox> no([&](QMessageBox* box) {
        ++asked;
        box->button(QMessageBox::No)->click();
      });
      press_accept(dialog);
    }
    open_after_no = dialog->isVisible();
    {
      const answer_when_shown<QMessageBox> yes([&](QMessageBox* box) {
        ++asked;
        box->button(QMessageBox::Yes)->click();
      });
      press_accept(dialog);
    }
    asked_twice = asked == 2;
    if (dialog->isVisible()) dialog->reject();
  });

  ASSERT_TRUE(ask_file_name(title, name, drawer.text, false));
  EXPECT_TRUE(asked_twice);
  EXPECT_TRUE(open_after_no);
  EXPECT_EQ(std::string(name), existing);
}

// Only PNG pictures are offered, and a name whose last part has no extension is given ".png";
// any other extension stays, as the user typed it.
TEST(save_dialog, gives_a_name_without_an_extension_png_and_offers_png_pictures) {
  const scratch_folder folder;
  const std::string dotted = folder.make_folder("dotted.d");
  drawer_buffer drawer(folder.path());
  const struct {
    std::string chosen, stored;
  } cases[] = {
      {folder.path() + "/plain", folder.path() + "/plain.png"},
      {folder.path() + "/view.png", folder.path() + "/view.png"},
      {folder.path() + "/view.jpeg", folder.path() + "/view.jpeg"},
      {dotted + "/plain", dotted + "/plain.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    char name[name_buffer_size] = "";
    QStringList filters;
    const answer_when_shown<QFileDialog> answer([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      dialog->selectFile(QString::fromStdString(c.chosen));
      press_accept(dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    ASSERT_TRUE(ask_file_name(title, name, drawer.text, false));
    EXPECT_EQ(std::string(name), c.stored);
    EXPECT_EQ(filters, QStringList{QStringLiteral("PNG pictures (*.png)")});
  }
}

// A folder below base whose absolute path is exactly length bytes long.
std::string folder_of_length(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() < length) {
    // Components of at most 200 bytes; never leave a single byte, which a
    // separator alone would take.
    std::size_t part = std::min<std::size_t>(200, length - path.size() - 1);
    if (length - path.size() - 1 - part == 1) --part;
    path += "/" + std::string(part, 'd');
  }
  fs::create_directories(path);
  return path;
}

TEST(save_dialog, a_path_that_does_not_fit_the_name_buffer_counts_as_a_cancel) {
  const scratch_folder folder;
  struct fit_case {
    const char* name;
    bool drawers_only;
    std::size_t drawer_length;
    std::size_t file_length;
    bool fits;
  };
  // The buffer holds name_buffer_size - 1 bytes and the NUL.
  const fit_case cases[] = {
      {"file name filling the buffer", false, 1990, 8, true},
      {"file name one byte too long", false, 1990, 9, false},
      {"drawer filling the buffer", true, 1999, 0, true},
      {"drawer one byte too long", true, 2000, 0, false},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chosen_drawer = folder_of_length(folder.path(), c.drawer_length);
    const std::string chosen =
        c.drawers_only ? chosen_drawer
                       : chosen_drawer + "/" + std::string(c.file_length - 4, 'f') + ".png";
    drawer_buffer drawer(folder.path());
    char name[name_buffer_size] = "unchanged";

    const request_result result = request(chosen, name, drawer.text, c.drawers_only);

    ASSERT_TRUE(result.shown.opened);
    EXPECT_EQ(result.chosen, c.fits);
    EXPECT_EQ(std::string(name), c.fits ? chosen : "unchanged");
    EXPECT_EQ(std::string(drawer.text), c.fits ? chosen_drawer : folder.path());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The file dialog keeps its history in the user's Qt settings: keep the
  // tests' history in a folder of their own.
  const scratch_folder settings;
  setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
