// Our own, beyond the platform's input: a file dropped on a window from a file manager.
//
// A drop that carries a local file (a file:// URL of text/uri-list) is accepted as a copy; its
// path is kept here and the window's port gets an input message of class dropped_file_input,
// which reaches the objects that asked for that class (MUI_RequestIDCMP) like any other input.
#pragma once

#include <cstdint>
#include <string>

// The class of the input message of a drop, a bit apart from the platform's own classes.
inline constexpr std::uint32_t dropped_file_input = 1u << 30;

// The path of the oldest drop not yet taken, which is forgotten here; empty when none is left.
// Of a drop of several files the first local one counts.
std::string take_dropped_file();

// Keeps the path of a drop for take_dropped_file; the window's widget calls it.
void keep_dropped_file(const std::string& path);
