// memchr on WebAssembly's 128-bit vectors, in place of the C library's,
// which compares four bytes at a time: finding line ends is most of the
// work in a long text, as it is for the program on the host's memchr.

#include <wasm_simd128.h>

#include <cstddef>

extern "C" void* memchr(const void* source, int value, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(source);
  const auto byte = static_cast<unsigned char>(value);
  const v128_t wanted = wasm_i8x16_splat(static_cast<int8_t>(byte));
  for (; count >= 64; p += 64, count -= 64) {
    v128_t a = wasm_i8x16_eq(wasm_v128_load(p), wanted);
    v128_t b = wasm_i8x16_eq(wasm_v128_load(p + 16), wanted);
    v128_t c = wasm_i8x16_eq(wasm_v128_load(p + 32), wanted);
    v128_t d = wasm_i8x16_eq(wasm_v128_load(p + 48), wanted);
    if (wasm_v128_any_true(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(c, d)))) break;
  }
  for (; count >= 16; p += 16, count -= 16) {
    int places = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(p), wanted));
    if (places != 0)
      return const_cast<unsigned char*>(p + __builtin_ctz(static_cast<unsigned>(places)));
  }
  for (; count > 0; ++p, --count) {
    if (*p == byte) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}
