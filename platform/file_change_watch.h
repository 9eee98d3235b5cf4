// Our own, beyond the platform's libraries: a file watched for rewrites, as a renderer writes
// frame after frame into the same name.
//
// The file's folder is watched (inotify), not the file: a new frame written aside and renamed
// over the name is a new file, which a watch on the old one would never see. A write, a close
// after writing or a rename onto the name restarts a quiet period; once it passes with no
// further change, the task receives the signal bits, which a Wait for them returns with.
#pragma once

#include <cstdint>

// Watches for the file named path (its last part, in its folder) to be rewritten, and signals
// signal_bits once it has stayed unchanged for quiet_ms after the last change. Replaces an earlier
// watch, whose pending signal is dropped. Wants a Qt application (the watch and the quiet period
// live in its event dispatcher, which Wait sleeps in); false, with nothing watched, without one
// or when the folder cannot be watched.
bool watch_file_changes(const char* path, std::uint32_t signal_bits, int quiet_ms);

// Ends the watch; nothing when there is none.
void stop_watching_file_changes();
