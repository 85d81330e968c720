/*
 * Pins the numeric values of the NTSTATUS codes and their translation to Win32 errors. One table
 * feeds two tests: the first compares each constant with its literal value, the second passes it
 * to RtlNtStatusToDosError. Separate tests cover an unlisted status, the driver error-log code and
 * the severity macros.
 */
#include <gtest/gtest.h>

#include <array>

#include "nt/rtl.h"
#include "ntstatus.h"

namespace {

// The value is written out as a literal beside the constant, so a changed definition shows up as a
// mismatch instead of changing the expectation with it.
struct StatusRow {
  const char* name;
  NTSTATUS status;
  ULONG value;
  ULONG win32;
};

// Writes the constant once and uses it as text and as value: ROW(STATUS_TIMEOUT, 0x00000102, 258)
// becomes {"STATUS_TIMEOUT", STATUS_TIMEOUT, 0x00000102, 258}. The # operator keeps the name even
// where the constant is itself a macro.
#define ROW(name, value, win32) StatusRow{#name, name, value, win32}

// The platform values and the Win32 errors the system expects of them.
// STATUS_INSUFFICIENT_RESOURCES gives 8, not the platform's 1450, because
// the system's error tables know only 8.
constexpr ULONG kUnmapped = 317;
// STATUS_SUCCESS and STATUS_WAIT_0 are both 0, so the translation cannot tell them apart and both
// rows must expect the same error.
const std::array kStatusTable{
    ROW(STATUS_SUCCESS, 0x00000000, 0),
    ROW(STATUS_WAIT_0, 0x00000000, 0),
    ROW(STATUS_ABANDONED, 0x00000080, 0x80),
    ROW(STATUS_TIMEOUT, 0x00000102, 258),
    ROW(STATUS_PENDING, 0x00000103, 997),
    ROW(STATUS_FATAL_APP_EXIT, 0x40000015, kUnmapped),
    ROW(STATUS_DATATYPE_MISALIGNMENT, 0x80000002, 998),
    ROW(STATUS_BUFFER_OVERFLOW, 0x80000005, 234),
    ROW(STATUS_DEVICE_BUSY, 0x80000011, 170),
    ROW(STATUS_NO_MORE_ENTRIES, 0x8000001A, 259),
    ROW(STATUS_UNSUCCESSFUL, 0xC0000001, 31),
    ROW(STATUS_ACCESS_VIOLATION, 0xC0000005, 998),
    ROW(STATUS_INVALID_HANDLE, 0xC0000008, 6),
    ROW(STATUS_INVALID_PARAMETER, 0xC000000D, 87),
    ROW(STATUS_INVALID_DEVICE_REQUEST, 0xC0000010, 1),
    ROW(STATUS_MORE_PROCESSING_REQUIRED, 0xC0000016, kUnmapped),
    ROW(STATUS_NO_MEMORY, 0xC0000017, 8),
    ROW(STATUS_ACCESS_DENIED, 0xC0000022, 5),
    ROW(STATUS_BUFFER_TOO_SMALL, 0xC0000023, 122),
    ROW(STATUS_OBJECT_TYPE_MISMATCH, 0xC0000024, 6),
    ROW(STATUS_OBJECT_NAME_INVALID, 0xC0000033, 123),
    ROW(STATUS_OBJECT_NAME_NOT_FOUND, 0xC0000034, 2),
    ROW(STATUS_OBJECT_NAME_COLLISION, 0xC0000035, 183),
    ROW(STATUS_OBJECT_PATH_NOT_FOUND, 0xC000003A, 3),
    ROW(STATUS_DATA_OVERRUN, 0xC000003C, 1117),
    ROW(STATUS_DELETE_PENDING, 0xC0000056, 5),
    ROW(STATUS_PRIVILEGE_NOT_HELD, 0xC0000061, 1314),
    ROW(STATUS_SERVER_DISABLED, 0xC0000080, 1341),
    ROW(STATUS_SERVER_NOT_DISABLED, 0xC0000081, 1342),
    ROW(STATUS_INSUFFICIENT_RESOURCES, 0xC000009A, 8),
    ROW(STATUS_DEVICE_NOT_READY, 0xC00000A3, 21),
    ROW(STATUS_ILLEGAL_FUNCTION, 0xC00000AF, 1),
    ROW(STATUS_NOT_SUPPORTED, 0xC00000BB, 50),
    ROW(STATUS_NETWORK_BUSY, 0xC00000BF, 54),
    ROW(STATUS_DEVICE_DOES_NOT_EXIST, 0xC00000C0, 55),
    ROW(STATUS_TOO_MANY_COMMANDS, 0xC00000C1, 56),
    ROW(STATUS_ADAPTER_HARDWARE_ERROR, 0xC00000C2, 57),
    ROW(STATUS_TOO_MANY_SESSIONS, 0xC00000CE, 69),
    ROW(STATUS_INVALID_PARAMETER_1, 0xC00000EF, 87),
    ROW(STATUS_NOT_A_DIRECTORY, 0xC0000103, 267),
    ROW(STATUS_TOO_MANY_OPENED_FILES, 0xC000011F, 4),
    ROW(STATUS_CANCELLED, 0xC0000120, 995),
    ROW(STATUS_SERIAL_NO_DEVICE_INITED, 0xC0000150, 1118),
    ROW(STATUS_IO_DEVICE_ERROR, 0xC0000185, 1117),
};

#undef ROW

TEST(NtStatus, EveryStatusHasItsPlatformValue) {
  for (const StatusRow& row : kStatusTable) {
    // NTSTATUS is signed and codes from 0x80000000 up are negative, so the cast compares plain bit
    // patterns.
    EXPECT_EQ(static_cast<ULONG>(row.status), row.value) << row.name;
  }
}

TEST(NtStatus, EveryStatusMapsToItsWin32Error) {
  for (const StatusRow& row : kStatusTable) {
    EXPECT_EQ(RtlNtStatusToDosError(row.status), row.win32) << row.name << " " << std::hex << row.value;
  }
}

// A code that is in no table must give the fallback and not some neighbouring entry.
TEST(NtStatus, AnUnknownStatusMapsToMessageNotFound) {
  EXPECT_EQ(RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0DE0001)), kUnmapped);
}

TEST(NtStatus, DriverErrorLogCodeHasItsPlatformValue) {
  EXPECT_EQ(static_cast<ULONG>(IO_ERR_DRIVER_ERROR), 0xC0040004u);
}

// The top two bits are 00 for success, 01 for information, 10 for warning and 11 for error.
// NT_SUCCESS tests for a non-negative value, so it also accepts information codes.
TEST(NtStatus, SeverityMacrosSplitOnTheTopTwoBits) {
  struct Case {
    NTSTATUS status;
    bool success, information, warning, error;
  };
  // 0x40000015 has top bits 01 and is both success and information; 0x80000011 has 10 and is only
  // a warning. STATUS_PENDING counts as success, so code that must tell it apart has to compare
  // for it.
  const Case cases[] = {
      {STATUS_SUCCESS, true, false, false, false},       {STATUS_PENDING, true, false, false, false},
      {STATUS_FATAL_APP_EXIT, true, true, false, false}, {STATUS_DEVICE_BUSY, false, false, true, false},
      {STATUS_UNSUCCESSFUL, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<ULONG>(c.status));
    EXPECT_EQ(NT_SUCCESS(c.status), c.success);
    EXPECT_EQ(NT_INFORMATION(c.status), c.information);
    EXPECT_EQ(NT_WARNING(c.status), c.warning);
    EXPECT_EQ(NT_ERROR(c.status), c.error);
  }
}

}  // namespace
