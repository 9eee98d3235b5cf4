// The shown picture's file watched for rewrites, so that a renderer's new frame shows without a
// restart: read again once the file has stayed unchanged for a quarter of a second.
#pragma once

#include <cstdint>

// How long the file must stay unchanged before it is read again: long enough for a writer that
// closes and renames in separate steps, short enough that a frame shows well within a second.
inline constexpr int rewrite_quiet_ms = 250;

// Watches picture_file_name in place of the file watched so far. Only a regular file is watched:
// a picture read from a pipe or from /dev/stdin cannot be read a second time.
void watch_shown_picture();

// The signal that a finished rewrite of the watched file sets; 0 while none is watched, or
// before the first watch.
std::uint32_t rewrite_signal();

// Ends the watch; the teardown runs it.
void stop_watching_shown_picture();
