// std::bit_cast for the C++ library of Debian's emscripten (3.1.6), which predates it; the
// compiler's builtin is the same operation. Included ahead of every source of the web
// build, and nothing where the library has its own.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
