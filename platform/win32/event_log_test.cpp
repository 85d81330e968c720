// The event log for programs: texts from the message file of the source's
// key, with the insertion strings put in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/event_log.h"
#include "machine_files_fixture.h"
#include "testsupport/row_name.h"

namespace {

// Drives the event log as a program would: a test may write a source's registry key, then reports
// through a freshly registered handle and inspects the record the machine kept. The parameterised
// cases cover messages that are found, with enough or too few strings, and the fallback text when
// the identifier or the module is missing. The remaining tests cover a source without a key and
// the calls that must be refused. The log is emptied before every test, because the reporting
// helper insists on finding exactly one record.
constexpr char kSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

class EventLog : public win32test::MachineFiles {
 protected:
  void SetUp() override {
    MachineFiles::SetUp();
    // Records left by an earlier test would break the count of one that Report expects.
    machine::ClearEventLog();
  }
  // The source's key with its message file as `type`.
  static void RegisterSource(const std::string& source, const std::string& messageFile, DWORD type = REG_EXPAND_SZ) {
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper, not the calling test; it also needs a function
    // returning void, which is why Report below uses EXPECT alone.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kSourceKey + source).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating NUL, which is part of a string value's data in the registry.
    EXPECT_EQ(RegSetValueExA(key, "EventMessageFile", 0, type, reinterpret_cast<const BYTE*>(messageFile.c_str()),
                             static_cast<DWORD>(messageFile.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Reports one event through a source registered for it; the record kept.
  static machine::EventLogRecord Report(const char* source, WORD type, DWORD id, std::vector<const char*> strings) {
    HANDLE log = RegisterEventSourceA(nullptr, source);
    EXPECT_NE(log, nullptr);
    EXPECT_TRUE(ReportEventA(log, type, 0, id, nullptr, static_cast<WORD>(strings.size()), 0, strings.data(), nullptr));
    EXPECT_TRUE(DeregisterEventSource(log));
    // The log is read after the source is deregistered, so the record has to outlive the handle it
    // was reported through.
    const std::vector<machine::EventLogRecord> records = machine::EventLogEntries();
    EXPECT_EQ(records.size(), 1u);
    // The empty record avoids calling back() on an empty vector; the failed count above has
    // already marked the test.
    return records.empty() ? machine::EventLogRecord{} : records.back();
  }
};

struct TextCase {
  const char* name;
  const char* messageFile;
  // The full 32-bit identifier, which the record must keep although the fallback text shows only
  // its low 16 bits.
  DWORD id;
  std::vector<const char*> strings;
  std::string text;
};

class EventLogTexts : public EventLog, public ::testing::WithParamInterface<TextCase> {};

// Besides the text, the record must hold the untouched identifier and strings, also in the cases
// where no message was found.
TEST_P(EventLogTexts, TakesTheTextFromTheSourcesMessageFile) {
  RegisterSource("TestSource", GetParam().messageFile);
  const machine::EventLogRecord record =
      Report("TestSource", EVENTLOG_INFORMATION_TYPE, GetParam().id, GetParam().strings);
  EXPECT_EQ(record.Source, "TestSource");
  EXPECT_EQ(record.EventType, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(record.EventId, GetParam().id);
  EXPECT_EQ(record.Text, GetParam().text);
  EXPECT_EQ(record.Strings, std::vector<std::string>(GetParam().strings.begin(), GetParam().strings.end()));
}

// The second and third cases separate two look-alikes: "%2" stays because no second string was
// given, and "%2" appears because it was itself the first string and is not expanded again. In the
// fallback cases 0x20000099 becomes 153 (0x99) and 0x20000064 becomes 100 (0x64). The message file
// is given as a full path, through either variable, or as a bare module name.
INSTANTIATE_TEST_SUITE_P(
    Messages, EventLogTexts,
    ::testing::Values(
        TextCase{"two inserts", "C:\\Windows\\System32\\Win32ResourceDll.dll", 0x20000074, {"Wyxmon", "2323"},
                 "The Wyxmon read port 2323 from registry.\r\n"},
        TextCase{"a missing string leaves its insert",
                 "%SystemRoot%\\System32\\Win32ResourceDll.dll",
                 0x20000074,
                 {"Wyxmon"},
                 "The Wyxmon read port %2 from registry.\r\n"},
        TextCase{"an insert in a string is not expanded",
                 "%windir%\\System32\\Win32ResourceDll.dll",
                 0x20000064,
                 {"%2"},
                 "The %2 service was installed.\r\n"},
        TextCase{"an id not in the table",
                 "Win32ResourceDll",
                 0x20000099,
                 {"a", "b"},
                 "The description for Event ID ( 153 ) in Source ( TestSource ) could not be found. The following "
                 "information is part of the event: a, b."},
        TextCase{"a message file that is no module",
                 "C:\\Windows\\System32\\Nothing.dll",
                 0x20000064,
                 {"x"},
                 "The description for Event ID ( 100 ) in Source ( TestSource ) could not be found. The following "
                 "information is part of the event: x."}),
    testsupport::RowName{});

// No key is written here, so the lookup ends without a message file and no module is loaded, yet
// the event is still recorded.
TEST_F(EventLog, ASourceWithoutAKeyKeepsItsStrings) {
  const machine::EventLogRecord record = Report("Unknown", EVENTLOG_ERROR_TYPE, 7, {"one"});
  EXPECT_EQ(record.EventType, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(record.Text,
            "The description for Event ID ( 7 ) in Source ( Unknown ) could not be found. The following information "
            "is part of the event: one.");
}

// Covers a handle used after its deregistration, a second deregistration, another machine's name
// and an empty source name. The final check shows that the refused report left no record.
TEST_F(EventLog, RefusesHandlesItDidNotGiveAndOtherMachines) {
  HANDLE log = RegisterEventSourceA(nullptr, "TestSource");
  ASSERT_TRUE(DeregisterEventSource(log));
  const char* text = "x";
  EXPECT_FALSE(ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, &text, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeregisterEventSource(log));
  EXPECT_EQ(RegisterEventSourceA("\\\\elsewhere", "TestSource"), nullptr);
  EXPECT_EQ(RegisterEventSourceA(nullptr, ""), nullptr);
  EXPECT_TRUE(machine::EventLogEntries().empty());
}

}  // namespace
