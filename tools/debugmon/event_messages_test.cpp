// The event texts as the event log and FormatMessage take them from the
// program's message table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "service/event_messages.h"
#include "testsupport/client_program.h"
#include "win32/format_message.h"

namespace {

TEST(EventMessagesTest, TheProgramsMessageTableGivesTheTextsWithTheirInserts) {
  // The directory has to be set before LoadLibraryA, which must find WyxMon.exe there by its bare
  // name.
  setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  testsupport::ClientProgram program("eventview");
  HMODULE wyxmon = LoadLibraryA("WyxMon.exe");
  ASSERT_NE(wyxmon, nullptr) << GetLastError();
  // Returns the text for a message id, or "error" and the last error code when FormatMessageA
  // gives length 0, so a failure shows up in the compared string.
  auto format = [&](DWORD id, std::initializer_list<const char*> texts) {
    std::vector<DWORD_PTR> inserts;
    // With the argument-array flag FormatMessageA expects an array of pointer-sized values instead
    // of a real va_list, hence the cast below. Only the pointers are stored; the literals outlive
    // the call.
    for (const char* text : texts) inserts.push_back(reinterpret_cast<DWORD_PTR>(text));
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, wyxmon, id, 1033,
                                        text, sizeof text, reinterpret_cast<va_list*>(inserts.data()));
    return length == 0 ? "error " + std::to_string(GetLastError()) : std::string(text, length);
  };
  EXPECT_EQ(format(debugmon::EVMSG_PORT, {"Wyxmon", "2323"}), "The Wyxmon read port 2323 from registry.\r\n");
  EXPECT_EQ(format(debugmon::EVMSG_INSTALLED, {"Wyxmon"}), "The Wyxmon service was installed.\r\n");
  EXPECT_EQ(format(debugmon::EVMSG_DEREGISTER, {}),
            "The service could not deregister properly from Wyx Debug Driver.\r\n");
  // 317 is the Windows error for a message id that the table does not hold.
  EXPECT_EQ(format(0x2000006C, {}), "error 317") << "no message between the bad request and the stop";
  FreeLibrary(wyxmon);
}

}  // namespace
