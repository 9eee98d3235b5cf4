// What the start-up benchmarks share: the start view that the program should show for a file,
// and the time from the program's launch to the first screenshot of its window that shows it,
// with the program's peak resident memory by then.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace start_view_timing {

inline constexpr int view_width = 1280;
inline constexpr int view_height = 720;

// The start view of the file as the program renders it, as 0xRRGGBB values like a screenshot's:
// the loaded picture in this process, with the main routine's start tone and view. Empty when
// the file cannot be read. The picture's store is released again.
std::vector<std::uint32_t> start_view(const std::string& path);

// Milliseconds from the launch of the program on path (on display) to the first screenshot that
// shows view; negative when it never came within 30 s. *peak_mib gets the program's peak resident
// memory (VmHWM) by then.
double time_to_start_view(const std::string& display, const std::string& path,
                          const std::vector<std::uint32_t>& view, double* peak_mib);

// The peak resident memory of a running process in MiB, from /proc; negative when unknown.
double peak_resident_mib(pid_t pid);

double median(std::vector<double> values);

// The CPUs this process may run on.
int cpus_allowed();

}  // namespace start_view_timing
