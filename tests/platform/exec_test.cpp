// exec.library: libraries, break signals from Unix signals, and Wait with and without Qt.
#include "platform/exec.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// Clears whatever an earlier test left pending.
void clear_signals() {
  // The second argument selects the bits to change and the first gives their new values, so this
  // sets all 32 to zero. With an empty mask, as in SetSignal(0, 0) below, nothing changes and the
  // call only reads.
  SetSignal(0, ~0u);
}

// Counts CPU time of the calling thread alone: time spent asleep or used by other threads does not
// add to it.
double thread_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TEST(exec_libraries, opens_the_names_the_program_uses_and_nothing_else) {
  for (const char* name : {"intuition.library", "graphics.library", "asl.library",
                           "cybergraphics.library", "dos.library"}) {
    Library* library = OpenLibrary(name, 0);
    EXPECT_NE(library, nullptr) << name;
    CloseLibrary(library);
  }
  EXPECT_EQ(OpenLibrary("locale.library", 0), nullptr);
  // The name has to match in full; without its suffix even a library that exists is refused.
  EXPECT_EQ(OpenLibrary("muimaster", 0), nullptr);
}

TEST(exec_libraries,
     the_qt_application_lives_from_the_first_opening_of_muimaster_to_the_last_close) {
  // Holds only if every earlier test in this process has closed muimaster.library as often as it
  // opened it.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  Library* first = OpenLibrary("muimaster.library", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  Library* second = OpenLibrary("muimaster.library", 0);
  // One opening is still outstanding, so the application has to survive this close.
  CloseLibrary(first);
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  CloseLibrary(second);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  // And again: a second application after the first one is gone.
  Library* again = OpenLibrary("muimaster.library", 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  CloseLibrary(again);
}

TEST(exec_memory, alloc_vec_with_memf_clear_gives_zeros_and_zero_bytes_give_null) {
  auto* bytes = static_cast<unsigned char*>(AllocVec(4096, MEMF_CLEAR));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  FreeVec(bytes);
  EXPECT_EQ(AllocVec(0, MEMF_CLEAR), nullptr);
  FreeVec(nullptr);
}

struct break_case {
  int unix_signal;
  std::uint32_t expected;
  bool with_qt;  // sleeping in Qt's dispatcher rather than on the pipe alone
};

class exec_break_signals : public ::testing::TestWithParam<break_case> {};

TEST_P(exec_break_signals, a_raised_unix_signal_ends_the_wait_with_its_break_signal) {
  const break_case& c = GetParam();
  Library* mui = c.with_qt ? OpenLibrary("muimaster.library", 0) : nullptr;
  if (c.with_qt) {
    ASSERT_NE(mui, nullptr);
  }
  clear_signals();
  // raise returns after the handler has run, so the signal is already pending when Wait starts,
  // and Wait must notice it rather than sleep. The default action of these signals would end the
  // process, so a handler must be installed by now, even in the rows that open no library.
  std::raise(c.unix_signal);
  EXPECT_EQ(Wait(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F), c.expected);
  // Wait consumed it.
  EXPECT_EQ(SetSignal(0, 0) & (SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F), 0u);
  // Null in the rows without Qt, so CloseLibrary has to accept that.
  CloseLibrary(mui);
}

INSTANTIATE_TEST_SUITE_P(all, exec_break_signals,
                         ::testing::Values(break_case{SIGINT, SIGBREAKF_CTRL_C, false},
                                           break_case{SIGTERM, SIGBREAKF_CTRL_C, false},
                                           break_case{SIGUSR1, SIGBREAKF_CTRL_F, false},
                                           break_case{SIGINT, SIGBREAKF_CTRL_C, true},
                                           break_case{SIGTERM, SIGBREAKF_CTRL_C, true},
                                           break_case{SIGUSR1, SIGBREAKF_CTRL_F, true}));

TEST(exec_wait, signals_outside_the_mask_stay_pending) {
  clear_signals();
  std::raise(SIGUSR1);
  std::raise(SIGINT);
  // SIGUSR1 came first, yet Wait must return only the bit it was asked for and leave the other for
  // the next Wait.
  EXPECT_EQ(Wait(SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
  EXPECT_EQ(SetSignal(0, 0) & SIGBREAKF_CTRL_F, SIGBREAKF_CTRL_F);
  EXPECT_EQ(Wait(SIGBREAKF_CTRL_F), SIGBREAKF_CTRL_F);
}

TEST(exec_wait, sleeps_in_qts_dispatcher_so_a_timer_can_put_a_message_that_ends_the_wait) {
  Library* mui = OpenLibrary("muimaster.library", 0);
  ASSERT_NE(mui, nullptr);
  clear_signals();
  MsgPort* port = CreateMsgPort();
  ASSERT_NE(port, nullptr);
  Message message;
  // The timer fires only if Wait runs Qt's events on this thread; a Wait that merely blocked would
  // never return. The message is captured by reference and queued by address, so it must outlive
  // its stay in the port.
  QTimer::singleShot(30, [&] { PutMsg(port, &message); });
  // mp_SigBit is a bit number, not a mask: bit 16 would give 0x10000.
  const std::uint32_t port_signal = 1u << port->mp_SigBit;
  EXPECT_EQ(Wait(port_signal | SIGBREAKF_CTRL_C), port_signal);
  EXPECT_EQ(GetMsg(port), &message);
  EXPECT_EQ(GetMsg(port), nullptr);
  DeleteMsgPort(port);
  CloseLibrary(mui);
}

TEST(exec_wait, does_not_spin_while_it_sleeps) {
  Library* mui = OpenLibrary("muimaster.library", 0);
  ASSERT_NE(mui, nullptr);
  clear_signals();
  // raise delivers to the thread that calls it, so the handler runs in this thread and has to wake
  // the one sleeping in Wait.
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::raise(SIGUSR1);
  });
  const double cpu_before = thread_cpu_seconds();
  EXPECT_EQ(Wait(SIGBREAKF_CTRL_F), SIGBREAKF_CTRL_F);
  const double cpu_used = thread_cpu_seconds() - cpu_before;
  waker.join();
  // A spinning wait would burn the whole 0.3 s; a sleeping one a few milliseconds at most.
  EXPECT_LT(cpu_used, 0.1);
  CloseLibrary(mui);
}

TEST(exec_signals, alloc_signal_hands_out_each_free_bit_once) {
  std::vector<std::int32_t> taken;
  // -1 asks for any free bit and is also the answer when none is left, which ends the loop.
  for (std::int32_t bit; (bit = AllocSignal(-1)) >= 0;) taken.push_back(bit);
  // Bits 16 to 31. A bit leaked by an earlier test, such as one of an undeleted port, would make
  // this fail.
  EXPECT_EQ(taken.size(), 16u);
  for (std::int32_t bit : taken) {
    EXPECT_GE(bit, 16);
    EXPECT_EQ(AllocSignal(bit), -1);
  }
  FreeSignal(taken.front());
  EXPECT_EQ(AllocSignal(taken.front()), taken.front());
  // The first bit was taken again above, so each bit is freed exactly once here.
  for (std::int32_t bit : taken) FreeSignal(bit);
}

}  // namespace
