// Some faults only the sanitizer build catches. Their tests exist in every
// build, so both builds list the same tests, and skip where nothing would
// catch the fault.
#pragma once

namespace testsupport {

#if SORVANT_SANITIZE
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

}  // namespace testsupport
