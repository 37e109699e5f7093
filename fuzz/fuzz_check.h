// A check that stays on in every build and makes the fuzzer report the input.
#ifndef QUORVEL_FUZZ_FUZZ_CHECK_H_
#define QUORVEL_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#endif  // QUORVEL_FUZZ_FUZZ_CHECK_H_
