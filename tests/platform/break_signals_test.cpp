// The break signals (break_signals.h) as the process sees them: a Ctrl-C signal ends a blocking system call of the
// main thread whichever thread it reaches, Ctrl-F does not; writes into a closed pipe or past
// the file-size limit fail instead of ending the process; and the requester closes as a cancel
// on a break, the question whether to replace a file included.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "platform/asl.h"
#include "platform/break_signals.h"
#include "platform/exec.h"
#include "platform/utility.h"
#include "tests/support/scratch_settings.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The handlers are installed on first use, after every static initialiser; a SIGHUP that the test
// runner handed down ignored (nohup) would stay ignored.
const bool sighup_default = std::signal(SIGHUP, SIG_DFL) != SIG_ERR;

// The file dialog keeps its history in the user's Qt settings; these tests keep theirs apart.
const std::string& qt_settings = scratch_settings::folder();

void clear_signals() {
  SetSignal(0, ~0u);
}

std::chrono::milliseconds since(clock_type::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
}

struct raised_case {
  const char* name;
  int unix_signal;
  bool interrupts;  // the blocking read returns EINTR (else it goes on)
  std::uint32_t pending;
};

void PrintTo(const raised_case& c, std::ostream* out) {
  *out << c.name;
}

class break_from_another_thread : public testing::TestWithParam<raised_case> {};

// The signal is raised on a thread of its own, so the handler runs there: the main thread's read
// ends only through the nudge that the handler sends it.
TEST_P(break_from_another_thread, ends_a_blocking_read_of_the_main_thread_for_ctrl_c_only) {
  const raised_case& c = GetParam();
  ASSERT_TRUE(sighup_default);
  clear_signals();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::atomic<bool> read_returned = false;
  std::thread sender([&] {
    std::this_thread::sleep_for(100ms);
    std::raise(c.unix_signal);
    // Whatever the signal did, the read gets a byte after a while: soon for a signal that is
    // to leave it waiting, late for one that is to end it.
    const int steps = c.interrupts ? 200 : 30;
    for (int i = 0; i < steps && !read_returned; ++i) std::this_thread::sleep_for(10ms);
    if (!read_returned) {
      const char byte = 'x';
      (void)!write(ends[1], &byte, 1);
    }
  });

  const auto start = clock_type::now();
  char byte;
  const ssize_t got = read(ends[0], &byte, 1);
  const int error_number = errno;
  const auto took = since(start);
  read_returned = true;
  sender.join();
  close(ends[0]);
  close(ends[1]);

  if (c.interrupts) {
    EXPECT_EQ(got, -1);
    EXPECT_EQ(error_number, EINTR);
    EXPECT_LT(took, 500ms);
  } else {
    EXPECT_EQ(got, 1) << "a wake-up signal interrupted the read";
  }
  EXPECT_EQ(SetSignal(0, 0) & (SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F), c.pending);
  clear_signals();
}

// Not "signals", which Qt defines as a keyword.
INSTANTIATE_TEST_SUITE_P(unix_signals, break_from_another_thread,
                         testing::Values(raised_case{"sigint", SIGINT, true, SIGBREAKF_CTRL_C},
                                         raised_case{"sigterm", SIGTERM, true, SIGBREAKF_CTRL_C},
                                         raised_case{"sighup", SIGHUP, true, SIGBREAKF_CTRL_C},
                                         raised_case{"sigusr1", SIGUSR1, false, SIGBREAKF_CTRL_F}),
                         [](const testing::TestParamInfo<raised_case>& row) {
                           return std::string(row.param.name);
                         });

TEST(break_signals, a_write_into_a_closed_pipe_or_past_the_size_limit_fails_and_the_process_lives) {
  // exec.library takes the signals over on first use.
  clear_signals();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const char byte = 'x';
  EXPECT_EQ(write(ends[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);

  const std::string file = qt_settings + "/limited";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  const ssize_t written = write(fd, "12345678", 8);
  const ssize_t past = write(fd, "9", 1);
  const int error_number = errno;
  setrlimit(RLIMIT_FSIZE, &saved);
  close(fd);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(past, -1);
  EXPECT_EQ(error_number, EFBIG);
}

// ---------------------------------------------------------------------------------------------
// The requester on Qt's offscreen platform.

class requester_break : public testing::Test {
 protected:
  void SetUp() override {
    mui_ = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(mui_, nullptr);
    const TagItem tags[] = {{ASLFR_TitleText, reinterpret_cast<IPTR>("Break test")},
                            {ASLFR_InitialDrawer, reinterpret_cast<IPTR>(qt_settings.c_str())},
                            {TAG_DONE, 0}};
    request_ = static_cast<FileRequester*>(AllocAslRequest(ASL_FileRequest, tags));
    ASSERT_NE(request_, nullptr);
    clear_signals();
  }
  void TearDown() override {
    clear_signals();
    FreeAslRequest(request_);
    CloseLibrary(mui_);
  }

  // Runs the request while every tick() is called each 5 ms; a requester still open after 3 s is
  // cancelled, so that a requester that ignores the break ends the test instead of hanging it.
  bool request(const std::function<void()>& tick, std::chrono::milliseconds* took) {
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, tick);
    ticks.start();
    QTimer::singleShot(3000, [] {
      while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        modal->reject();
    });
    const auto start = clock_type::now();
    const bool confirmed = RequestFile(request_);
    *took = since(start);
    return confirmed;
  }

  Library* mui_ = nullptr;
  FileRequester* request_ = nullptr;
};

TEST_F(requester_break, a_break_closes_the_requester_as_a_cancel_and_stays_pending) {
  bool raised = false;
  std::chrono::milliseconds took;
  const bool confirmed = request(
      [&] {
        if (raised || qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) == nullptr)
          return;
        raised = true;
        std::raise(SIGINT);
      },
      &took);
  EXPECT_TRUE(raised) << "no requester was shown";
  EXPECT_FALSE(confirmed);
  EXPECT_LT(took, 1000ms);
  // For the event loop's next Wait.
  EXPECT_EQ(SetSignal(0, 0) & SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
}

TEST_F(requester_break, a_break_while_it_asks_whether_to_replace_a_file_is_no_yes) {
  const std::string existing = qt_settings + "/existing.png";
  std::ofstream(existing) << "an earlier file";
  bool chosen = false, asked = false;
  std::chrono::milliseconds took;
  const bool confirmed = request(
      [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr && !chosen) {
          chosen = true;
          dialog->selectFile(QString::fromStdString(existing));
          // The question runs an event loop of its own inside accept(); called from a timer of
          // its own, so that this tick, which a timer does not repeat while it runs, goes on.
          QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
        } else if (qobject_cast<QMessageBox*>(modal) != nullptr && !asked) {
          asked = true;
          std::raise(SIGINT);
        }
      },
      &took);
  EXPECT_TRUE(asked) << "the requester never asked whether to replace the file";
  EXPECT_FALSE(confirmed);
  EXPECT_LT(took, 1000ms);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(requester_break, with_a_break_pending_no_requester_is_shown) {
  std::raise(SIGINT);
  int shown = 0;
  std::chrono::milliseconds took;
  // Any requester that does show is confirmed with a name.
  const bool confirmed = request(
      [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        ++shown;
        dialog->selectFile(QString::fromStdString(qt_settings + "/new.png"));
        static_cast<QDialog*>(dialog)->accept();
      },
      &took);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(SetSignal(0, 0) & SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// How the handlers are installed, as sigaction reports them.

TEST(break_signals, the_stop_signals_are_caught_without_sa_restart) {
  ASSERT_TRUE(sighup_default);
  // exec.library takes the signals over on first use.
  clear_signals();
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    struct sigaction current = {};
    ASSERT_EQ(sigaction(number, nullptr, &current), 0);
    EXPECT_NE(current.sa_handler, SIG_DFL);
    EXPECT_NE(current.sa_handler, SIG_IGN);
    // With SA_RESTART a blocking open or read would go on waiting instead of returning EINTR.
    EXPECT_EQ(current.sa_flags & SA_RESTART, 0);
  }
}

// While they are held, a break neither interrupts a blocking call of the holding thread nor is
// lost: it is taken the moment they are let go.
TEST(break_signals, held_breaks_leave_a_blocking_read_alone_and_arrive_when_let_go) {
  ASSERT_TRUE(sighup_default);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    clear_signals();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
      std::this_thread::sleep_for(100ms);
      const char byte = 'x';
      (void)!write(ends[1], &byte, 1);
    });
    ssize_t got;
    {
      held_break_signals held;
      // To this thread, which holds them.
      pthread_kill(pthread_self(), number);
      char byte;
      got = read(ends[0], &byte, 1);
      EXPECT_FALSE(break_signal_arrived());
      held.release();
      EXPECT_TRUE(break_signal_arrived());
    }
    writer.join();
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(got, 1) << "the read was interrupted: " << std::strerror(errno);
    EXPECT_EQ(SetSignal(0, 0) & SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
  }
  clear_signals();
}

}  // namespace

namespace {

// A modal window that opens after the break has closed the requester, as a key queued behind the
// break could make one (the question whether to replace a file), is closed as well.
TEST_F(requester_break, a_question_that_opens_after_the_break_is_closed_too) {
  bool raised = false, asked = false;
  std::chrono::milliseconds took;
  const bool confirmed = request(
      [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (raised || dialog == nullptr) return;
        raised = true;
        QObject::connect(dialog, &QDialog::rejected, [&asked, dialog] {
          if (asked) return;
          asked = true;
          QMessageBox::question(dialog, QStringLiteral("Break test"), QStringLiteral("Replace?"));
        });
        std::raise(SIGINT);
      },
      &took);
  EXPECT_TRUE(asked) << "the requester was never closed";
  EXPECT_FALSE(confirmed);
  EXPECT_LT(took, 1000ms);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
