// The kept places and sizes of windows: where the file is, what it holds, and the kept values
// that are refused; what is at the file's path when it is not a regular file, a link to one, a
// file of garbage, and writers that race.
#include "platform/window_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/byte_file.h"
#include "tests/support/captured_error_output.h"
#include "tests/support/scratch_folder.h"

// Runs keep_window and kept_window_of against real files in a scratch folder that XDG_CONFIG_HOME
// names, then looks at the returned window, the file's bytes and inode, the names in the folder or
// the error output. The fixture sets the variable before each test and puts it back afterwards, so
// a test may point it elsewhere without cleaning up. The variable belongs to the whole process, so
// these tests must not overlap within one. This printer stays outside the unnamed namespace so
// that gtest finds it through kept_window and shows a mismatch as 308x230 at -40,25.
void PrintTo(const kept_window& w, std::ostream* out) {
  *out << w.size.width() << "x" << w.size.height() << " at " << w.place.x() << "," << w.place.y();
}

namespace {

namespace fs = std::filesystem;

// The group in the file is named by these eight hexadecimal digits in capitals: window_4D41494E.
constexpr std::uint32_t main_id = 0x4D41494E;  // M, A, I, N

// A configuration folder of the test's own, named by XDG_CONFIG_HOME while the test runs.
class window_settings : public ::testing::Test {
 protected:
  const scratch_folder scratch;
  // Refers to the path that scratch returns, so scratch must stay declared above it: members are
  // initialised in the order of declaration.
  const std::string& folder = scratch.path();
  // Empty when the variable was not set at all, which TearDown must tell from a variable set to an
  // empty text.
  std::optional<std::string> previous;

  void SetUp() override {
    // The text is copied before setenv runs, because the pointer from getenv may no longer hold
    // the old value after that.
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) previous = value;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }

  void TearDown() override {
    if (previous)
      setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // Built from the scratch folder and not from the variable, so a test that points XDG_CONFIG_HOME
  // elsewhere has to spell out its own path.
  std::string file() const { return folder + "/Glowpeek.conf"; }

  void write(const std::string& text) { write_bytes(file(), text); }

  std::string read(const std::string& path = {}) { return read_bytes(path.empty() ? file() : path); }

  // The names in the folder (and its subfolders), to show that nothing was left beside them.
  std::set<std::string> names() const {
    // Paths are relative to the folder, as in dotfiles/Glowpeek.conf. The iterator does not
    // descend through symbolic links, so a link to a folder counts as one name.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      found.insert(entry.path().lexically_relative(folder).string());
    return found;
  }
};

// A call that blocks ends the test process instead of hanging the test command.
class hang_guard {
 public:
  explicit hang_guard(unsigned seconds) { alarm(seconds); }
  // Cancels the alarm, which would otherwise end the process during some later test. A process has
  // a single alarm, so an inner guard would also cancel an outer one.
  ~hang_guard() { alarm(0); }
};

// The whole line expected on the error output. It starts with the running program's own name, and
// callers pass the settings path, which for a linked case is the link and not its target.
std::string not_regular_line(const std::string& path) {
  return std::string(program_invocation_short_name) + ": settings: " + path +
         " is not a regular file\n";
}

TEST_F(window_settings,
       keep_a_window_in_a_file_named_after_the_base_in_a_group_named_after_the_id) {
  EXPECT_EQ(window_settings_file("Glowpeek").toStdString(), folder + "/Glowpeek.conf");
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{-40, 25}, {308, 230}}));
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{-40, 25}, {308, 230}}));
  // The keys stand in alphabetical order, not in the order of the struct: the place -40, 25
  // becomes left and top, the size 308 x 230 becomes width and height.
  EXPECT_EQ(read(), "[window_4D41494E]\nheight=230\nleft=-40\ntop=25\nwidth=308\n");

  // Another window and another base keep apart; keeping again replaces.
  ASSERT_TRUE(keep_window("Glowpeek", 0x12, {{1, 2}, {3, 4}}));
  ASSERT_TRUE(keep_window("Other", main_id, {{5, 6}, {7, 8}}));
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{9, 10}, {11, 12}}));
  EXPECT_EQ(kept_window_of("Glowpeek", 0x12), (kept_window{{1, 2}, {3, 4}}));
  EXPECT_EQ(kept_window_of("Other", main_id), (kept_window{{5, 6}, {7, 8}}));
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{9, 10}, {11, 12}}));
  EXPECT_TRUE(fs::exists(folder + "/Other.conf"));
}

TEST_F(window_settings, make_the_configuration_folder_when_it_is_missing) {
  const std::string deeper = folder + "/not/yet";
  setenv("XDG_CONFIG_HOME", deeper.c_str(), 1);
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{1, 2}, {30, 40}}));
  EXPECT_TRUE(fs::exists(deeper + "/Glowpeek.conf"));
}

TEST_F(window_settings, refuse_an_id_of_0_and_a_base_that_names_no_file) {
  EXPECT_FALSE(keep_window("Glowpeek", 0, {{1, 2}, {30, 40}}));
  EXPECT_EQ(kept_window_of("Glowpeek", 0), std::nullopt);
  EXPECT_TRUE(window_settings_file("").isEmpty());
  EXPECT_TRUE(window_settings_file("a/b").isEmpty());
  EXPECT_FALSE(keep_window("a/b", main_id, {{1, 2}, {30, 40}}));
  EXPECT_FALSE(keep_window("", main_id, {{1, 2}, {30, 40}}));
  // A refusal must come before anything is made: no file for the id of 0, and no folder a for the
  // base a/b.
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(window_settings, report_a_file_that_cannot_be_written) {
  // The configuration folder would be below a plain file.
  std::ofstream(folder + "/plain") << "x";
  // A plain file in the middle of the path stops root as well, whom a folder without write
  // permission would not stop.
  const std::string below = folder + "/plain/config";
  setenv("XDG_CONFIG_HOME", below.c_str(), 1);
  EXPECT_FALSE(keep_window("Glowpeek", main_id, {{1, 2}, {30, 40}}));
}

TEST_F(window_settings, ignore_a_group_that_is_incomplete_or_not_a_place_and_size) {
  // Each text has one flaw: a missing height, a left that is no number, a width of 0, a negative
  // height, the group of another id (4F at the end, not 4E), and no group at all.
  for (const char* group :
       {"[window_4D41494E]\nleft=1\ntop=2\nwidth=30\n",
        "[window_4D41494E]\nleft=x\ntop=2\nwidth=30\nheight=40\n",
        "[window_4D41494E]\nleft=1\ntop=2\nwidth=0\nheight=40\n",
        "[window_4D41494E]\nleft=1\ntop=2\nwidth=30\nheight=-4\n",
        "[window_4D41494F]\nleft=1\ntop=2\nwidth=30\nheight=40\n", "not a settings file"}) {
    SCOPED_TRACE(group);
    write(group);
    EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
  }
  // The same values without a flaw are read, so the refusals above come from the flaws and not
  // from the layout of the text.
  write("[window_4D41494E]\nleft=1\ntop=2\nwidth=30\nheight=40\n");
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{1, 2}, {30, 40}}));
}

// Something other than a regular file at a path of the scratch folder; a reason to skip the
// case when this process may not make it.
using maker = std::string (*)(const std::string& path);

// Like the other makers, returns an empty string once the thing exists and the reason otherwise.
std::string make_fifo(const std::string& path) {
  return mkfifo(path.c_str(), 0600) == 0 ? "" : std::strerror(errno);
}

std::string make_device(const std::string& path) {
  if (geteuid() != 0) return "making a device needs root";
  // The zero device's numbers: what the settings file must never replace.
  if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
    return std::string("mknod: ") + std::strerror(errno);
  return "";
}

std::string make_folder(const std::string& path) {
  return fs::create_directory(path) ? "" : "no folder";
}

std::string make_socket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path and its closing zero must both fit into sun_path, so a path exactly as long as the
  // array is already too long.
  if (path.size() >= sizeof address.sun_path) return "path too long for a socket";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // Binding is what creates the entry in the file system. It outlives the descriptor closed next,
  // so the test finds a socket that nobody listens on.
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound ? "" : std::strerror(errno);
}

struct odd_file_case {
  const char* name;
  maker make;
  bool linked;  // the settings path a symbolic link to it, or the thing itself
};

void PrintTo(const odd_file_case& c, std::ostream* out) {
  *out << c.name;
}

// Takes only the parameter interface, because TestWithParam would bring in a second
// ::testing::Test beside the one from window_settings.
class window_settings_odd_file : public window_settings,
                                 public ::testing::WithParamInterface<odd_file_case> {};

TEST_P(window_settings_odd_file, is_neither_read_nor_written_and_is_reported_once) {
  const odd_file_case& c = GetParam();
  const std::string thing = c.linked ? folder + "/elsewhere/thing" : file();
  if (c.linked) fs::create_directory(folder + "/elsewhere");
  // The skip comes before the link is made and before any call, so a kind that this process may
  // not create is never counted as passed.
  if (const std::string why = c.make(thing); !why.empty()) GTEST_SKIP() << why;
  if (c.linked) fs::create_symlink(thing, file());
  struct stat before;
  ASSERT_EQ(stat(thing.c_str(), &before), 0);
  // Taken after the thing and its link exist, so a difference at the end can only come from the
  // calls.
  const std::set<std::string> names_before = names();

  const captured_error_output error;
  {
    // A FIFO opened for reading waits for a writer: the calls return at once instead.
    const hang_guard guard(10);
    EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
    EXPECT_FALSE(keep_window("Glowpeek", main_id, {{1, 2}, {30, 40}}));
    EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
  }
  // Three calls meet the odd file but the text must equal a single line, so the later two have to
  // fail without another report.
  EXPECT_EQ(error.text(), not_regular_line(file()));

  struct stat after;
  ASSERT_EQ(stat(thing.c_str(), &after), 0);
  // st_mode holds the type along with the permissions, an equal st_ino shows the same object and
  // not a new one of its kind, and st_rdev holds a device's numbers.
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(fs::is_symlink(file()), c.linked);
  EXPECT_EQ(names(), names_before) << "something was left beside the file";
}

INSTANTIATE_TEST_SUITE_P(kinds, window_settings_odd_file,
                         ::testing::Values(odd_file_case{"fifo", make_fifo, false},
                                           odd_file_case{"device", make_device, false},
                                           odd_file_case{"folder", make_folder, false},
                                           odd_file_case{"socket", make_socket, false},
                                           odd_file_case{"link_to_fifo", make_fifo, true},
                                           odd_file_case{"link_to_device", make_device, true},
                                           odd_file_case{"link_to_folder", make_folder, true},
                                           odd_file_case{"link_to_socket", make_socket, true}),
                         [](const ::testing::TestParamInfo<odd_file_case>& row) {
                           // gtest accepts only letters, digits and underscores here, which is why
                           // the names in the table have no spaces or hyphens.
                           return std::string(row.param.name);
                         });

TEST_F(window_settings, a_link_to_a_regular_file_is_followed_and_the_file_it_names_replaced) {
  // A configuration kept with other dotfiles: the link is relative, the file elsewhere.
  fs::create_directories(folder + "/dotfiles");
  const std::string target = folder + "/dotfiles/Glowpeek.conf";
  std::ofstream(target) << "[window_4D41494E]\nheight=40\nleft=1\ntop=2\nwidth=30\n";
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // Such a target is resolved from the folder of the link, not from the working directory of the
  // process.
  fs::create_symlink("dotfiles/Glowpeek.conf", file());
  struct stat before;
  ASSERT_EQ(stat(target.c_str(), &before), 0);

  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{1, 2}, {30, 40}}));
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{5, 6}, {70, 80}}));

  ASSERT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fs::read_symlink(file()), "dotfiles/Glowpeek.conf");
  EXPECT_EQ(read(target), "[window_4D41494E]\nheight=80\nleft=5\ntop=6\nwidth=70\n");
  struct stat after;
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
  // The new file must take over the mode of the old one; 0640 was set by hand so that the umask
  // has no say in it.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(names(),
            (std::set<std::string>{"Glowpeek.conf", "dotfiles", "dotfiles/Glowpeek.conf"}));
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{5, 6}, {70, 80}}));
}

TEST_F(window_settings, a_link_to_a_file_not_there_yet_makes_that_file) {
  fs::create_directories(folder + "/dotfiles");
  fs::create_symlink(folder + "/dotfiles/Glowpeek.conf", file());
  const captured_error_output error;
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{5, 6}, {70, 80}}));
  // A link whose target is missing counts as nothing kept yet, not as an odd file, so neither call
  // may report it.
  EXPECT_EQ(error.text(), "");
  ASSERT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read(folder + "/dotfiles/Glowpeek.conf"),
            "[window_4D41494E]\nheight=80\nleft=5\ntop=6\nwidth=70\n");
}

TEST_F(window_settings, kept_values_are_held_at_the_largest_widget_size) {
  // 16777215, as the last case spells out. Values beyond it are held, not wrapped: cut to 32 bits,
  // a width of 4294967296 would be 0 and the window refused. The top of -99999999999999999999 does
  // not even fit 64 bits.
  constexpr int most = QWIDGETSIZE_MAX;
  struct held_case {
    const char* group;
    kept_window expected;
  } cases[] = {
      {"left=2147483647\ntop=2147483647\nwidth=300\nheight=200", {{most, most}, {300, 200}}},
      {"left=-2147483648\ntop=-99999999999999999999\nwidth=300\nheight=200",
       {{-most, -most}, {300, 200}}},
      {"left=0\ntop=0\nwidth=4294967296\nheight=2147483648", {{0, 0}, {most, most}}},
      {"left=+16777215\ntop=-16777215\nwidth=16777215\nheight=1", {{most, -most}, {most, 1}}},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.group);
    write(std::string("[window_4D41494E]\n") + c.group + "\n");
    EXPECT_EQ(kept_window_of("Glowpeek", main_id), c.expected);
  }
}

TEST_F(window_settings, a_file_that_keeps_the_window_already_is_left_as_it_is) {
  // As QSettings wrote it, with a group of something else.
  const std::string text =
      "[General]\nlast=x\n\n[window_4D41494E]\nheight=230\nleft=-40\ntop=25\nwidth=308\n";
  write(text);
  // A time far in the past, so that a write during the test shows even where file times are
  // coarse.
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file().c_str(), long_ago, 0), 0);
  struct stat before;
  ASSERT_EQ(stat(file().c_str(), &before), 0);

  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{-40, 25}, {308, 230}}));
  struct stat after;
  ASSERT_EQ(stat(file().c_str(), &after), 0);
  // The inode would change if the file were replaced, the time if it were written in place; both
  // are needed to show that nothing was written.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(read(), text);
}

TEST_F(window_settings, other_groups_comments_and_keys_are_carried_along) {
  write(
      "; kept by hand\n[General]\nlast = a=b\n\n[window_4D41494E]\nheight=1\nleft=2\n"
      "extra=yes\ntop=3\nwidth=4\n\n[window_00000012]\nheight=5\nleft=6\ntop=7\nwidth=8\n");
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{-1, -2}, {300, 400}}));
  ASSERT_TRUE(keep_window("Glowpeek", 0x34, {{9, 10}, {11, 12}}));
  // The four keys are written together at the head of their group, so extra moves behind width.
  // The group keeps its position, the new one for 0x34 goes to the end, and the comment and the
  // spacing of the other lines stay.
  EXPECT_EQ(read(),
            "; kept by hand\n[General]\nlast = a=b\n\n[window_4D41494E]\nheight=400\nleft=-1\n"
            "top=-2\nwidth=300\nextra=yes\n\n[window_00000012]\nheight=5\nleft=6\ntop=7\n"
            "width=8\n\n[window_00000034]\nheight=12\nleft=9\ntop=10\nwidth=11\n");
  EXPECT_EQ(kept_window_of("Glowpeek", 0x12), (kept_window{{6, 7}, {8, 5}}));
}

TEST_F(window_settings, garbage_keeps_nothing_and_is_replaced_by_a_clean_file_when_keeping) {
  // One line over the limit of 64 KiB; the same text at the limit is read.
  const std::string group = "[window_4D41494E]\nheight=40\nleft=1\ntop=2\nwidth=30\n";
  std::string at_limit = group;
  while (at_limit.size() < 64 * 1024) at_limit += ";";
  // The padding is one long comment line, and its last semicolon becomes the line end, so the text
  // is exactly 65536 bytes. One more line end makes the 65537 that are refused.
  at_limit.back() = '\n';
  struct garbage_case {
    const char* name;
    std::string text;
  } cases[] = {
      {"over 64 KiB", at_limit + "\n"},
      {"no key", group + "not a settings line\n"},
      {"zero byte", group + std::string("x=\0\n", 4)},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
  };
  for (const garbage_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of the case's own: each file is told of once in a run.
    const std::string own = folder + "/" + c.name, path = own + "/Glowpeek.conf";
    fs::create_directory(own);
    setenv("XDG_CONFIG_HOME", own.c_str(), 1);
    std::ofstream(path) << c.text;
    // Shows that the zero bytes reached the disk too, and that the text was not cut at the first
    // one.
    ASSERT_EQ(fs::file_size(path), c.text.size());
    const captured_error_output error;
    // All but the binary text begin with a complete group for this id, so a single bad line or
    // byte makes the whole file count for nothing.
    EXPECT_EQ(kept_window_of("Glowpeek", main_id), std::nullopt);
    const std::string told = error.text();
    EXPECT_NE(told.find(path), std::string::npos) << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    ASSERT_TRUE(keep_window("Glowpeek", main_id, {{3, 4}, {50, 60}}));
    // Nothing of the refused text is carried along, unlike the other groups and comments of a
    // readable file.
    EXPECT_EQ(read(path), "[window_4D41494E]\nheight=60\nleft=3\ntop=4\nwidth=50\n");
  }
  // The loop left the variable at the last case's folder, while write and file use the fixture's.
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  write(at_limit);
  ASSERT_EQ(fs::file_size(file()), 64u * 1024);
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{{1, 2}, {30, 40}}));
}

TEST_F(window_settings, racing_writers_never_leave_a_torn_file) {
  // Each writer keeps windows whose four values are the same number, a number of its own.
  constexpr int writers = 3, keeps = 150;
  // Set to the full count before any thread starts, so the reading loop cannot end before the
  // writers have begun.
  std::atomic<int> running = writers;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int k = 1; k <= keeps; ++k) {
        // Writer 2 at its 150th keep writes 2150. As k stays below 1000, no two writers share a
        // number, and as n is at least 1, no size is refused.
        const int n = w * 1000 + k;
        keep_window("Glowpeek", main_id, {{n, n}, {n, n}});
      }
      --running;
    });
  // Until the first keep lands there is no file, and an empty result is right. Once a window has
  // been read, an empty result means that a reader caught the file missing or incomplete.
  bool seen = false;
  int torn = 0;
  while (running > 0) {
    const std::optional<kept_window> kept = kept_window_of("Glowpeek", main_id);
    if (kept) {
      seen = true;
      const int n = kept->place.x();
      if (kept->place.y() != n || kept->size != QSize(n, n)) ++torn;
    } else if (seen) {
      ++torn;
    }
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn, 0);
  const std::optional<kept_window> last = kept_window_of("Glowpeek", main_id);
  ASSERT_TRUE(last);
  // The last replacement of all is also the last one of its writer, so 150, 1150 or 2150 remains,
  // each 150 modulo 1000.
  EXPECT_EQ(last->place.x() % 1000, keeps);
  EXPECT_EQ(names(), std::set<std::string>{"Glowpeek.conf"});
}

}  // namespace
