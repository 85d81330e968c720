// A capturing stand-in for the debug-log driver's four imports: each call
// that reaches it is kept as one text, e.g. "printf 0x100 'NCPI= '", and a
// registration keeps its tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "forward_seams.h"
#include "kormet_imports.h"
#include "testsupport/hex.h"
#include "trace_component.h"

namespace kormetdouble {

inline auto* const kHandle = reinterpret_cast<LogComponentHandle>(0x5A5A0);

inline std::vector<std::string> calls;
inline ULONG registerAnswer = KORMET_OK;

struct Registration {
  std::string longName, shortName;
  std::vector<KormetCategoryDesc> classes;
  std::vector<LogActionDesc> actions;
  LogActionCallback callback = nullptr;
};
inline Registration registration;

inline ULONG CaptureRegister(const char* longName, const char* shortName, ULONG classCount,
                             const KormetCategoryDesc* classes, ULONG actionCount, const LogActionDesc* actions,
                             LogActionCallback callback, LogComponentHandle* handle) {
  calls.push_back("register");
  registration = {longName, shortName, {classes, classes + classCount}, {actions, actions + actionCount}, callback};
  if (registerAnswer == KORMET_OK) *handle = kHandle;
  return registerAnswer;
}

inline ULONG CaptureDeRegister(LogComponentHandle handle) {
  calls.push_back(std::string("deregister") + (handle == kHandle ? "" : " of a foreign handle"));
  return KORMET_OK;
}

inline ULONG CapturePrintf(LogComponentHandle handle, ULONG mask, const char* format, ...) {
  EXPECT_EQ(handle, kHandle);
  EXPECT_STREQ(format, "%s") << "the text must travel as an argument, never as the format";
  va_list arguments;
  va_start(arguments, format);
  calls.push_back("printf 0x" + testsupport::HexNumber(mask) + " '" + va_arg(arguments, const char*) + "'");
  va_end(arguments);
  return KORMET_OK;
}

inline ULONG CaptureHexDump(LogComponentHandle handle, ULONG mask, const UCHAR* data, ULONG length,
                            const char* title) {
  EXPECT_EQ(handle, kHandle);
  calls.push_back("hex 0x" + testsupport::HexNumber(mask) + " '" + std::string(reinterpret_cast<const char*>(data), length) + "' " +
                  title);
  return KORMET_OK;
}

// The imports lead to the stand-in; every test starts with the module not
// registered and ends by deregistering it.
class KormetDoubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forwardSeams = {};
    kormetImports = {CaptureRegister, CaptureDeRegister, CapturePrintf, CaptureHexDump};
    calls.clear();
    registerAnswer = KORMET_OK;
  }
  void TearDown() override {
    TraceDeregister();
    kormetImports = {};
    forwardSeams = {};
  }
  // Registers and forgets the registration call.
  void Register() {
    ASSERT_EQ(TraceRegister(), KORMET_OK);
    calls.clear();
  }
};

}  // namespace kormetdouble
