// The converter's work from its arguments to its exit status.
#pragma once

// Exit statuses: 0 done, 1 bad arguments, 2 unreadable input, 3 failed write; a stop request
// ends the run with 130, as a shell reports a Ctrl-C, and leaves no output behind.
inline constexpr int convert_done = 0;
inline constexpr int convert_bad_arguments = 1;
inline constexpr int convert_unreadable_input = 2;
inline constexpr int convert_failed_write = 3;
inline constexpr int convert_stopped = 130;

// Runs glowpeek-convert with argv[1] .. argv[argc - 1]; problems go to standard error, one line
// each, and bad arguments add the usage line. The stop question (stop_request.h) is asked while
// reading, between rows and before the output replaces the target.
int run_convert(int argc, char** argv);
