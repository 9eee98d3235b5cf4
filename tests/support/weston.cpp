/*
 * Runs a headless weston as a child process and reads its screen through a second one,
 * weston-screenshooter. The constructor closes the runtime folder to others, starts the compositor
 * and waits for its socket file there. The same two variables go to the compositor and to the
 * screenshooter, so both agree on the socket.
 */
#include "tests/support/weston.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "tests/support/child_environment.h"
#include "tests/support/eventually.h"
#include "tests/support/png_pixels.h"

weston::weston(int width, int height)
    : runtime_("weston_runtime"), shots_("weston_shots"), socket_("glowpeek-test") {
  // A runtime folder must be the user's alone.
  chmod(runtime_.path().c_str(), 0700);
  std::vector<std::string> environment = child_environment(std::nullopt, client_environment());
  // The idle time 0 keeps the screen from fading out while a test waits.
  process_ = std::make_unique<child_process>(
      "weston",
      std::vector<std::string>{"weston", "--backend=headless-backend.so", "--use-pixman",
                               "--width=" + std::to_string(width),
                               "--height=" + std::to_string(height), "--socket=" + socket_,
                               "--debug", "--idle-time=0"},
      environment, child_process::standard_output::captured,
      child_process::standard_error::captured);
  // Without a valid pid the wait is skipped; the socket file shows that the compositor has come
  // up.
  running_ = process_->pid() > 0 &&
             eventually([&] { return std::filesystem::exists(runtime_.path() + "/" + socket_); });
}

std::vector<std::string> weston::client_environment() const {
  return {"XDG_RUNTIME_DIR=" + runtime_.path(), "WAYLAND_DISPLAY=" + socket_};
}

std::vector<std::uint32_t> weston::screenshot(int* width, int* height) {
  namespace fs = std::filesystem;
  // Emptied first, so that the loop at the end cannot pick up an earlier picture.
  for (const fs::directory_entry& entry : fs::directory_iterator(shots_.path()))
    fs::remove(entry.path());
  // weston-screenshooter writes into its current folder.
  const std::vector<std::string> environment =
      child_environment(std::nullopt, client_environment());
  // The folder arrives as $0, outside the script's text, so its path needs no escaping; exec lets
  // the tool take the shell's place.
  child_process shooter("sh", {"sh", "-c", "cd \"$0\" && exec weston-screenshooter", shots_.path()},
                        environment, child_process::standard_output::captured,
                        child_process::standard_error::captured);
  if (shooter.wait(std::chrono::seconds(20)) != 0) return {};
  std::vector<std::uint32_t> pixels;
  bool truecolour = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(shots_.path()))
    if (read_png_pixels(entry.path().string(), width, height, &pixels, &truecolour)) return pixels;
  return {};
}
