// Whether the AVX2 paths, and the AVX-512 arc functions above them, may run: chosen once from
// the processor, and switchable off for tests and benchmarks so that the narrower and the
// portable paths can be compared with them on the same machine.
#pragma once

// True when the processor (and the system) supports AVX2 and FMA, which SLEEF's AVX2 routines
// also use, and no caller has turned the AVX2 paths off.
bool avx2_enabled();

// For tests and benchmarks: false sends every caller down its portable scalar path from now on;
// true restores the processor's choice.
void allow_avx2(bool allowed);

// True when the AVX2 paths are enabled, the processor (and the system) supports AVX-512F, and no
// caller has turned the AVX-512 paths off.
bool avx512_enabled();

// For tests and benchmarks: false sends every caller of the AVX-512 paths down its AVX2 path from
// now on; true restores the processor's choice.
void allow_avx512(bool allowed);
