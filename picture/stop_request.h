// Whether the user has asked the program to stop. The readers ask it when a system call was
// interrupted by a signal and before each refill, the PNG writer between rows; on a yes they
// give up and release what they hold. The question itself belongs to whoever knows about the
// break signals (the main routine installs it), so that this layer needs nothing of the platform;
// until one is installed no stop is ever requested.
#pragma once

using stop_question = bool (*)();

// Installs the question; null takes it away again.
void set_stop_question(stop_question question);

// The installed question's answer; false without one.
bool stop_requested();
