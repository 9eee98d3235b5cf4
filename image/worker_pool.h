// A small pool of threads for loops over pixels whose iterations do not depend on each other.
//
// The workers start on first use, block every signal (so Ctrl-C and its kin reach the main
// thread) and are joined when the program ends. Bodies must not throw.
#pragma once

#include <cstddef>
#include <functional>

// Splits [0, count) into contiguous ranges of at least min_per_range and runs body(begin, end)
// on them, on the calling thread and the pool's workers; returns when every range is done.
void run_in_parallel(std::size_t count, std::size_t min_per_range,
                     const std::function<void(std::size_t begin, std::size_t end)>& body);
// Threads run_in_parallel uses, the calling thread counted: the CPUs this process may run on
// (sched_getaffinity), at least 1.
std::size_t worker_count();
// Use n threads from now on (1: the calling thread alone; 0: back to the CPUs this process may
// run on). The program leaves the count to the CPU affinity; it stays for the tests and the
// benchmarks, which compare one thread with many and need a fixed number of ranges on any machine.
void set_worker_count(std::size_t n);
