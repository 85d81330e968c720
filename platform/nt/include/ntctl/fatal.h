// Stops the machine with a message that names the fault. Used wherever the
// real platform would hang or bugcheck, and for behaviour the stand-in lacks.
#pragma once

namespace ntctl {

[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ntctl

#define NT_ASSERT_MSG(cond, ...)      \
  do {                                \
    if (!(cond)) ntctl::Fatal(__VA_ARGS__); \
  } while (0)
