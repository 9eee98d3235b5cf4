// A stop question that says yes from its yes_from-th asking on, for the tests that stop a reader
// or the writer at every point where it asks.
#pragma once

inline int questions_asked = 0;
inline int yes_from = 0;

inline bool yes_from_the_nth_asking() {
  return ++questions_asked >= yes_from;
}
