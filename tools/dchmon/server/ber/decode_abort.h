// The one way out of a facility element's decoding: the message, where
// the error has one, goes to the standard error stream, and the code
// travels as an exception to the facility entry, which never lets it out.
#pragma once

#include <cstdint>

namespace dchmon {

// A code below 0: the run time's own from -5 to -44, the type decoders'
// from -100 downwards.
struct DecodeAbortError {
  int code;
};

[[noreturn]] void DecodeAbort(int code, const char* message = nullptr);

inline constexpr int CODE_NO_MEMORY = -27;
inline constexpr int CODE_EOC_SECOND_OCTET = -28;
inline constexpr char EOC_SECOND_OCTET_MESSAGE[] = "ERROR - second octet of EOC not zero\n";
inline constexpr char UNEXPECTED_CHOICE_TAG_MESSAGE[] = "ERROR - unexpected tag in CHOICE\n";
inline constexpr char UNEXPECTED_TAG_MESSAGE[] = "Unexpected Tag\n";

}  // namespace dchmon
