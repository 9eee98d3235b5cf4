// Whether the AVX2 paths may run: chosen once from the processor, and switchable off for tests
// and benchmarks so that the portable paths can be compared with them on the same machine.
#pragma once

// True when the processor (and the system) supports AVX2 and FMA, which SLEEF's AVX2 routines
// also use, and no caller has turned the AVX2 paths off.
bool avx2_enabled();

// For tests and benchmarks: false sends every caller down its portable scalar path from now on;
// true restores the processor's choice.
void allow_avx2(bool allowed);
