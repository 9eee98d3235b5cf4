// Waiting with a deadline: a test polls for what another process or the event loop brings about,
// and fails instead of hanging when it never comes.
#pragma once

#include <chrono>
#include <functional>

// Asks done() every step until it holds or limit has passed, then once more; whether it held.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(20));
