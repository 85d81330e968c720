/*
 * Checks FormatMessageA against the message table of a test DLL, the system messages and texts
 * given as strings. The fixture loads the DLL before each test and frees it afterwards. FromModule
 * passes an argument array and WithVaList a va_list; both turn a return of 0 into "error N", so
 * one string comparison covers text and failure alike. The later tests call FormatMessageA
 * directly, because they need a null argument list, a small buffer or an allocated one.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "testsupport/client_program.h"
#include "testsupport/row_name.h"
#include "windows.h"

namespace {

// A program that loaded the resource DLL, whose message table has
// English (US) and German texts.
class FormatMessageCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before LoadLibraryA so that the load can see it; the 1 replaces any value already in the
    // environment.
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    dll = LoadLibraryA("Win32ResourceDll.dll");
    ASSERT_NE(dll, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, and dll is null then.
    if (dll != nullptr) FreeLibrary(dll);
  }

  // FormatMessage from the DLL with an argument array; the text, or
  // "error N".
  std::string FromModule(DWORD id, DWORD language, std::initializer_list<DWORD_PTR> arguments) {
    std::vector<DWORD_PTR> array(arguments);
    char buffer[256];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, dll, id, language, buffer,
                       sizeof buffer, reinterpret_cast<va_list*>(array.data()));
    if (length == 0) return "error " + std::to_string(GetLastError());
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
  }

  // FormatMessage with a va_list, as programs call it through a helper.
  std::string WithVaList(DWORD flags, LPCVOID source, DWORD id, ...) {
    va_list arguments;
    va_start(arguments, id);
    char buffer[256];
    const DWORD length = FormatMessageA(flags, source, id, 0, buffer, sizeof buffer, &arguments);
    va_end(arguments);
    return length == 0 ? "error " + std::to_string(GetLastError()) : std::string(buffer);
  }

  // LocalAlloc asserts that the current process has a user heap, so the allocating test has to run
  // inside a program.
  testsupport::ClientProgram program{"formatmsg"};
  HMODULE dll = nullptr;
};

// Only the address goes into the argument array, so the text must outlive the call, as a literal
// does.
auto S(const char* text) { return reinterpret_cast<DWORD_PTR>(text); }

TEST_F(FormatMessageCalls, InsertsTheStringsIntoTheModulesMessage) {
  EXPECT_EQ(FromModule(0x20000074, 1033, {S("Wyxmon"), S("2323")}), "The Wyxmon read port 2323 from registry.\r\n");
  EXPECT_EQ(FromModule(0x20000064, 0, {S("Wyxmon")}), "The Wyxmon service was installed.\r\n");
}

TEST_F(FormatMessageCalls, ALanguageGivenMustBePresent) {
  EXPECT_EQ(FromModule(0x20000064, 0x0407, {S("X")}), "Der Dienst X wurde installiert.\r\n");
  // 0x040C is French, which the DLL lacks: 1815 is ERROR_RESOURCE_LANG_NOT_FOUND. In the next
  // check the German table is there but has no such id, which gives 317, ERROR_MR_MID_NOT_FOUND,
  // with no retreat to English.
  EXPECT_EQ(FromModule(0x20000064, 0x040C, {S("X")}), "error 1815");
  EXPECT_EQ(FromModule(0x20000065, 0x0407, {S("X")}), "error 317");
  EXPECT_EQ(FromModule(0x20000099, 1033, {}), "error 317");
}

TEST_F(FormatMessageCalls, PrintfFormatsAndEscapes) {
  // 4000000000 is above the largest signed 32-bit value, so it shows that !lu! prints unsigned.
  // The -5 is widened to a full DWORD_PTR and must still print as a 32-bit number.
  EXPECT_EQ(FromModule(0x20000075, 1033, {4000000000u, static_cast<DWORD_PTR>(-5), 0xBEEF}),
            "Counted 4000000000 of -5 in 0000BEEF.");
  EXPECT_EQ(FromModule(0x10, 1033, {}), "Ten%\r\n\tdone.");
}

TEST_F(FormatMessageCalls, VaListArgumentsTakeTheirInsertsTypes) {
  EXPECT_EQ(WithVaList(FORMAT_MESSAGE_FROM_HMODULE, dll, 0x20000075, 7u, -1, 0x1Fu), "Counted 7 of -1 in 0000001F.");
  // The inserts stand in reverse order in the text, yet %1 must take the first argument, "one".
  EXPECT_EQ(WithVaList(FORMAT_MESSAGE_FROM_STRING, "%2 before %1", 0, "one", "two"), "two before one");
}

TEST_F(FormatMessageCalls, SystemMessagesAndTheModuleFirst) {
  EXPECT_EQ(WithVaList(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND),
            "The system cannot find the file specified.\r\n");
  // An id the module lacks comes from the system when both are asked.
  EXPECT_EQ(WithVaList(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, dll, ERROR_ACCESS_DENIED),
            "Access is denied.\r\n");
  EXPECT_EQ(WithVaList(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x7777), "error 317");
}

TEST_F(FormatMessageCalls, IgnoreInsertsKeepsThemAndMaxWidthDropsLineBreaks) {
  char buffer[128];
  // The null argument list is accepted although the text has inserts, because ignoring inserts
  // skips that check.
  ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, dll, 0x20000075, 0, buffer,
                           sizeof buffer, nullptr),
            0u);
  EXPECT_STREQ(buffer, "Counted %1!lu! of %2!d! in %3!08lX!.");
  ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_ACCESS_DENIED, 0,
                           buffer, sizeof buffer, nullptr),
            0u);
  // The closing line break has become a single space.
  EXPECT_STREQ(buffer, "Access is denied. ");
}

TEST_F(FormatMessageCalls, BufferTooSmallFailsAndAllocateBufferFits) {
  // The message has 19 characters and needs 20 bytes with its terminator, so 10 are too few.
  char small[10];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, sizeof small, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  LPSTR allocated = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                                      ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
  // 17 visible characters plus the carriage return and line feed; the terminator is not counted.
  ASSERT_EQ(length, 19u);
  EXPECT_STREQ(allocated, "Access is denied.\r\n");
  LocalFree(allocated);
}

TEST_F(FormatMessageCalls, InsertsWithoutArgumentsOrWithAnUnknownFormatAreRefused) {
  char buffer[64];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "%1", 0, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The address of a single value serves as an array of one element. An argument is therefore
  // present, and the refusal comes from the format !q!.
  DWORD_PTR one = 1;
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1!q!", 0, 0, buffer,
                           sizeof buffer, reinterpret_cast<va_list*>(&one)),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
