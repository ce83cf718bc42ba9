// The pixels a painter leaves when it draws a 32-bit ARGB rectangle at its
// own size over a transparent image: each pixel as it is, a transparent one
// (alpha 0) as 0. Pixels of alpha 1 it rounds its own way (its vector code
// divides by the alpha), so those are reported and left to the painter.
#ifndef KORVEL_PAINTED_COPY_H
#define KORVEL_PAINTED_COPY_H

#include <cstddef>
#include <cstdint>

#include "vector_clones.h"

namespace internalsub {

// dst[i] = src[i] when its alpha is not 0, else 0, for `count` pixels;
// false when some pixel has alpha 1 (dst is filled all the same).
bool copyAsPainted(const uint32_t* src, uint32_t* dst, size_t count);

// The bodies copyAsPainted chooses between, for the tests that hold them to
// the same answers: the plain loop, and where the build has it the AVX-512
// one (callable only where project::cpuHasAvx512f()).
namespace kernels {
bool copyAsPaintedPlain(const uint32_t* src, uint32_t* dst, size_t count);
#ifdef PROJECT_AVX512_KERNELS
bool copyAsPaintedAvx512(const uint32_t* src, uint32_t* dst, size_t count);
#endif
} // namespace kernels

} // namespace internalsub

#endif
