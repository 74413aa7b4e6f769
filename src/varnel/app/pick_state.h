#pragma once
// The random source pick for me draws from, kept in the application state
// so tests can inject their own.

#include <cstdint>

namespace varnel {

// A source of uniformly random 64-bit values; tests inject their own.
struct Random_Source {
  uint64_t (*draw)(void* user) = nullptr;
  void* user = nullptr;
};

}  // namespace varnel
