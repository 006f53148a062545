// Emscripten's SSE2 header for the lanes' module, with one conversion made fast: its
// _mm_cvtps_epi32 rounds lane by lane through lrint, where WebAssembly's SIMD has the
// rounding (nearest, ties to even, as SSE2's default mode) and the conversion as two
// instructions. They agree on every value the lanes convert: table positions, far inside
// the 32-bit range (beyond it SSE2 gives 0x80000000, this saturates).
#pragma once
// Read as the system header it stands in for.
#pragma clang system_header

#include_next <emmintrin.h>
#include <wasm_simd128.h>

static __inline__ __m128i __attribute__((__always_inline__, __nodebug__))
VelvaneRoundToInt32(__m128 value) {
    return (__m128i)wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest((v128_t)value));
}
#define _mm_cvtps_epi32(value) VelvaneRoundToInt32(value)
