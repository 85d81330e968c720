/*
 * Runs the chip self test an application requests and answers it with one message. A request is
 * checked first, then run under a mutex through a table of numbered routines, which write their
 * text into a span and return a result code. The outcome is laid out in one driver-wide buffer and
 * sent before the mutex is released. Access tests work on the registers and record their outcome
 * in two driver-wide flags; version tests read a chip only while its flag is 1, and loop tests
 * look at the flags alone. The flags outlive a request, so an answer can rest on an earlier access
 * test.
 */
#include "chip_selftest.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app_table.h"
#include "board_chip_setup.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi_builders.h"
#include "nt/ke.h"
#include "sync_call.h"
#include "sync_wrappers.h"
#include "trace_sprintf.h"

// One flag per chip type for the whole driver, not per adapter: the last outcome holds for
// whichever adapter is tested next.
USHORT IsacAccessPassed = 1;
USHORT HscxAccessPassed = 1;

namespace {

// Checks of an access row.
constexpr UCHAR CHECK_READ = 0x01;
constexpr UCHAR CHECK_WRITE = 0x02;

struct AccessRow {
  UCHAR reg;
  // Value the register holds after a board reset. The write check also puts it back, so it serves
  // as restore value too.
  UCHAR expected;
  UCHAR checks;
};

// Rows run in this order and the first mismatch ends the test, so a chip that reads 0xFF
// throughout is reported at register 0x20.
constexpr AccessRow kIsacAccessRows[] = {
    {0x20, 0x00, CHECK_READ}, {0x22, 0x00, CHECK_READ | CHECK_WRITE},
    {0x24, 0x00, CHECK_READ}, {0x30, 0x00, CHECK_READ | CHECK_WRITE},
    {0x31, 0x7C, CHECK_READ}, {0x33, 0xFF, CHECK_READ},
};

// Channel A registers.
constexpr AccessRow kHscxAccessRows[] = {
    {0x20, 0x00, CHECK_READ},
    {0x24, 0x00, CHECK_READ},
    {0x21, 0x48, CHECK_READ},
    {0x22, 0x00, CHECK_READ | CHECK_WRITE},
};

struct VersionName {
  UCHAR code;
  const char* text;
};

// Codes are compared after mask and shift: a reading of 0x20 becomes 1 and names V1.3. Codes 2 and
// 3 have no row and fail the version test.
constexpr VersionName kIsacVersions[] = {{0, "PEB 2086 V1.1"}, {1, "PEB 2086 V1.3"}};
constexpr VersionName kHscxVersions[] = {
    {0, "SAB 82525(VA1)"}, {2, "SAB 82525(VA2)"}, {4, "SAB 82525(VA3)"}, {5, "SAB 82525(V2.1)"}};

// One chip as the access and version tests see it: its registers reached
// through the synchronised slots at its own port field.
struct Chip {
  const char* name;
  UCHAR (*read)(AdapterRecord* controller, USHORT reg);
  void (*write)(AdapterRecord* controller, USHORT reg, UCHAR value);
  USHORT* accessPassed;
  std::span<const AccessRow> accessRows;
  USHORT accessFailure;
  UCHAR versionReg;
  UCHAR versionMask;
  // Used for the table lookup only; the text for an unknown version prints the masked value
  // unshifted.
  UCHAR versionShift;
  std::span<const VersionName> versions;
  const char* unknownVersion;
  USHORT versionFailure;
};

// The lambdas take the port from the record on each call, so one description serves whichever
// adapter is tested.
const Chip kIsac{
    .name = "ISAC_S",
    .read = [](AdapterRecord* c, USHORT reg) { return c->HwAccess.SyncRegRead(c->IsacPort, reg, c); },
    .write = [](AdapterRecord* c, USHORT reg, UCHAR value) { c->HwAccess.SyncRegWrite(c->IsacPort, reg, value, c); },
    .accessPassed = &IsacAccessPassed,
    .accessRows = kIsacAccessRows,
    .accessFailure = ISAC_ACCESS_FAILED,
    .versionReg = 0x2A,  // RBCH
    .versionMask = 0x60,
    .versionShift = 5,
    .versions = kIsacVersions,
    .unknownVersion = "unknown ISAC-S type %x",
    .versionFailure = ISAC_VERSION_FAILED,
};

const Chip kHscx{
    .name = "HSCX",
    .read = [](AdapterRecord* c,
               USHORT reg) { return static_cast<UCHAR>(c->HwAccess.SyncHscxRead(c->HscxPort, reg, c)); },
    .write = [](AdapterRecord* c, USHORT reg, UCHAR value) { c->HwAccess.SyncHscxWrite(c->HscxPort, reg, value, c); },
    .accessPassed = &HscxAccessPassed,
    .accessRows = kHscxAccessRows,
    .accessFailure = HSCX_ACCESS_FAILED,
    .versionReg = 0x2E,  // VSTR
    .versionMask = 0x0F,
    .versionShift = 0,
    .versions = kHscxVersions,
    .unknownVersion = "unknown HSCX version %x",
    .versionFailure = HSCX_VERSION_FAILED,
};

template <typename... Arguments>
void Text(SelfTestText text, const char* format, Arguments... arguments) {
  TraceSprintf(CapiDriverFormatProfile, text, format, arguments...);
}

USHORT Outcome(bool passed, SelfTestText text, USHORT failure) {
  Text(text, passed ? "passed" : "failed");
  return passed ? SELF_TEST_PASSED : failure;
}

// The offset-port card (kind 4) gets the write checks only.
USHORT CheckAccess(AdapterRecord* controller, const Chip& chip, SelfTestText text) {
  // AccessTest gives this kind no reset, so its registers need not hold the values the read checks
  // expect.
  const bool readChecks = controller->HardwareKind != HW_KIND_OFFSET_PORTS;
  for (const AccessRow& row : chip.accessRows) {
    if (readChecks && (row.checks & CHECK_READ) != 0) {
      const UCHAR value = chip.read(controller, row.reg);
      if (value != row.expected) {
        Text(text, "read access to %s failed Reg %x value is %x - expected %x", chip.name, ULONG{row.reg}, ULONG{value},
             ULONG{row.expected});
        return chip.accessFailure;
      }
    }
    if ((row.checks & CHECK_WRITE) != 0) {
      // The test value has to differ from the expected one, or a register that ignores writes
      // would pass: expected 0 writes 1, anything else writes 0.
      const UCHAR written = row.expected == 0 ? 1 : 0;
      chip.write(controller, row.reg, written);
      const UCHAR readBack = chip.read(controller, row.reg);
      // Restored before the comparison, so a failed check also leaves the expected value written
      // back.
      chip.write(controller, row.reg, row.expected);
      if (readBack != written) {
        Text(text, "write access to %s failed", chip.name);
        return chip.accessFailure;
      }
    }
  }
  Text(text, "passed");
  return SELF_TEST_PASSED;
}

// The chips as the start-up left them: the boards with control registers
// set up again, then layer 1's chip set-up once layer 1 exists.
void RestoreBoard(AdapterRecord* controller) {
  switch (controller->HardwareKind) {
    case HW_KIND_PCI_BRIDGE:
      BoardInitChips(controller);
      break;
    case HW_KIND_PAIR_PORTS:
      BoardProbeChipId(controller);
      break;
    default:
      break;
  }
  // Has to follow the board set-up: the kind 12 probe resets the chips once more, and layer 1's
  // settings must come after that.
  if (controller->Layer1 != nullptr) {
    SyncL1ChipSetup(controller->Layer1, 0);
  }
}

// Reset, check, record, restore, in this order. The restore runs after a failed check too, because
// the reset has already undone the chips' set-up.
USHORT AccessTest(AdapterRecord* controller, const Chip& chip, SelfTestText text) {
  // The reset runs inside SyncCall so that the interrupt service cannot
  // split its latch accesses; a board without a reset has an empty slot,
  // which SyncRun skips.
  if (controller->HardwareKind != HW_KIND_OFFSET_PORTS) {
    SyncRun("BoardReset", controller->HwAccess.BoardReset, controller);
  }
  const USHORT result = CheckAccess(controller, chip, text);
  *chip.accessPassed = result == SELF_TEST_PASSED ? 1 : 0;
  RestoreBoard(controller);
  return result;
}

// Without a passed access test the register value would mean nothing, so the chip is not read and
// the answer is plain "failed".
USHORT VersionTest(AdapterRecord* controller, const Chip& chip, SelfTestText text) {
  if (*chip.accessPassed != 1) {
    return Outcome(false, text, chip.versionFailure);
  }
  const auto value = static_cast<UCHAR>(chip.read(controller, chip.versionReg) & chip.versionMask);
  for (const VersionName& version : chip.versions) {
    if (version.code == value >> chip.versionShift) {
      Text(text, "%s", version.text);
      return SELF_TEST_PASSED;
    }
  }
  // Prints the value before the shift: an ISAC reading of 0x40 appears as "type 40", not 2. The
  // cleared flag then fails this chip's loop test and the IOM2 one until an access test passes.
  Text(text, chip.unknownVersion, ULONG{value});
  *chip.accessPassed = 0;
  return chip.versionFailure;
}

struct SelfTestRow {
  UCHAR number;
  const char* label;
  USHORT (*routine)(AdapterRecord* controller, SelfTestText text);
};

// A full run follows this order, so each access test sets its flag before the version and loop
// tests read it. The numbers double as request functions and as result bytes in the answer.
constexpr SelfTestRow kSelfTests[] = {
    {0, "ISAC Access: ", IsacAccessTest}, {1, "ISAC Version: ", IsacVersionTest},
    {2, "HSCX Access: ", HscxAccessTest}, {3, "HSCX Version: ", HscxVersionTest},
    {4, "ISAC Loop: ", IsacLoopTest},     {5, "HSCX Loop: ", HscxLoopTest},
    {6, "IOM2 Loop: ", Iom2LoopTest},
};
constexpr ULONG kSelfTestCount = std::size(kSelfTests);

constexpr const char* kSelfTestLabel = "Self Test: ";

// Evaluated at compile time to size the answer buffer; the longest label is "HSCX Version: " with
// 14 characters.
constexpr ULONG LongestLabel() {
  ULONG longest = std::char_traits<char>::length(kSelfTestLabel);
  for (const SelfTestRow& row : kSelfTests) {
    longest = std::max<ULONG>(longest, std::char_traits<char>::length(row.label));
  }
  return longest;
}

const SelfTestRow* FindSelfTest(USHORT function) {
  for (const SelfTestRow& row : kSelfTests) {
    if (row.number == function) {
      return &row;
    }
  }
  return nullptr;
}

// result, function, text struct (length, label, text, NUL), results struct.
constexpr ULONG kAnswerBytes = 2 + 2 + 1 + LongestLabel() + SELF_TEST_TEXT_BYTES + 1 + kSelfTestCount;

// Driver-wide like the flags; both are used only under SelfTestMutex.
KMUTEX SelfTestMutex;
// The 80 text bytes include the NUL, so the extra 1 in the size holds the results count: 2 + 2 + 1
// + 14 + 80 + 1 + 7 = 107 bytes.
std::array<UCHAR, kAnswerBytes> selfTestAnswer;

// Lock order: the CAPI-layer lock (held by the put), this mutex, the stack
// mutex, the interrupt's lock.
class SelfTestLock {
 public:
  // Waits without a timeout, so the caller must be below DISPATCH_LEVEL. The thread that takes the
  // mutex must also release it, which the scope ensures.
  SelfTestLock() { KeWaitForSingleObject(&SelfTestMutex, Executive, KernelMode, FALSE, nullptr); }
  ~SelfTestLock() { KeReleaseMutex(&SelfTestMutex, FALSE); }
  SelfTestLock(const SelfTestLock&) = delete;
  SelfTestLock& operator=(const SelfTestLock&) = delete;
};

// The defaults are already the complete outcome of SELF_TEST_NOTHING: passed, the general label,
// no text and no numbers.
struct SelfTestRun {
  USHORT result = SELF_TEST_PASSED;
  const char* label = kSelfTestLabel;
  std::array<char, SELF_TEST_TEXT_BYTES> text{};
  std::array<UCHAR, kSelfTestCount> numbers{};
  UCHAR count = 0;
};

// `single` must not be null when `function` is none of the three special values; ChipSelfTest
// checks this first.
void Run(AdapterRecord* adapter, USHORT function, const SelfTestRow* single, SelfTestRun& run) {
  switch (function) {
    case SELF_TEST_RUN_ALL:
      for (const SelfTestRow& row : kSelfTests) {
        // Each routine writes over the text of the one before, so the answer carries the text of
        // the last test that ran.
        run.result = row.routine(adapter, run.text);
        if (run.result != SELF_TEST_PASSED) {
          run.numbers[run.count++] = row.number;
          // Leaves the loop only, with the failed test's number as the single result.
          break;
        }
      }
      break;
    case SELF_TEST_NOTHING:
      break;
    case SELF_TEST_LIST:
      run.label = "";
      for (const SelfTestRow& row : kSelfTests) {
        run.numbers[run.count++] = row.number;
      }
      break;
    default:
      run.label = single->label;
      run.result = single->routine(adapter, run.text);
      break;
  }
}

// Fills the answer buffer; its length.
USHORT BuildAnswer(USHORT function, const SelfTestRun& run) {
  CapiByteWriter writer(selfTestAnswer);
  writer.Word(0, run.result);
  writer.Word(2, function);
  const std::string_view label(run.label);
  const std::string_view text(run.text.data());
  ULONG at = 4;
  // An empty text struct is one zero byte without a NUL; the list function gets here because it
  // clears the label and writes no text.
  if (label.empty() && text.empty()) {
    writer.Byte(at++, 0);
  } else {
    // The length counts the NUL: "Self Test: " alone gives 12. The maximum is 14 + 79 + 1 = 94,
    // which fits the byte.
    writer.Byte(at++, static_cast<UCHAR>(label.size() + text.size() + 1));
    for (std::string_view part : {label, text}) {
      for (char c : part) writer.Byte(at++, static_cast<UCHAR>(c));
    }
    writer.Byte(at++, 0);
  }
  writer.Byte(at++, run.count);
  writer.Bytes(at, std::span(run.numbers).first(run.count));
  // `at` is past the count byte but not past the numbers. The list answer is 6 + 7 = 13 bytes
  // long.
  return static_cast<USHORT>(at + run.count);
}

}  // namespace

USHORT IsacAccessTest(AdapterRecord* controller, SelfTestText text) { return AccessTest(controller, kIsac, text); }

USHORT IsacVersionTest(AdapterRecord* controller, SelfTestText text) { return VersionTest(controller, kIsac, text); }

USHORT HscxAccessTest(AdapterRecord* controller, SelfTestText text) { return AccessTest(controller, kHscx, text); }

USHORT HscxVersionTest(AdapterRecord* controller, SelfTestText text) { return VersionTest(controller, kHscx, text); }

// Touches no register, hence the unnamed adapter; the result follows from the flag.
USHORT IsacLoopTest(AdapterRecord*, SelfTestText text) {
  return Outcome(IsacAccessPassed == 1, text, ISAC_LOOP_FAILED);
}

USHORT HscxLoopTest(AdapterRecord*, SelfTestText text) {
  return Outcome(HscxAccessPassed == 1, text, HSCX_LOOP_FAILED);
}

USHORT Iom2LoopTest(AdapterRecord*, SelfTestText text) {
  return Outcome(IsacAccessPassed == 1 && HscxAccessPassed == 1, text, IOM2_LOOP_FAILED);
}

void ChipSelfTestInit() {
  KeInitializeMutex(&SelfTestMutex, 0);
  IsacAccessPassed = 1;
  HscxAccessPassed = 1;
}

ULONG ChipSelfTest(AdapterRecord* adapter, AppRecord* application, const UCHAR* data, USHORT dataLength,
                   ULONG controller, USHORT messageNumber, USHORT* info) {
  *info = SELF_TEST_ANSWER_SENT;
  CapiByteReader reader(std::span(data, dataLength));
  // The value counts only if the reader did not run short, which is tested below before anything
  // acts on it.
  const USHORT function = reader.Word(0);
  const SelfTestRow* single = FindSelfTest(function);
  const bool known =
      function == SELF_TEST_RUN_ALL || function == SELF_TEST_NOTHING || function == SELF_TEST_LIST || single != nullptr;
  if (reader.Short() || !known) {
    *info = CAPI_ILLEGAL_PARAMETER_CODING;
    return 0;
  }
  // Checked before the mutex to keep the lock order; the put holds the
  // CAPI-layer lock throughout, so no call comes up while the test runs.
  if (ControllerHasActiveCall()) {
    *info = CAPI_WRONG_STATE;
    return 0;
  }
  // Held to the end of the function, since the shared answer buffer must stay unchanged until it
  // is sent.
  SelfTestLock lock;
  SelfTestRun run;
  Run(adapter, function, single, run);
  // BuildAnswer fills the buffer while the arguments are evaluated. The order does not matter, as
  // data() passes only the address.
  SendSelfTestConf(application, messageNumber, controller, selfTestAnswer.data(), BuildAnswer(function, run));
  return 0;
}

void SendSelfTestConf(AppRecord* application, USHORT messageNumber, ULONG controller, const UCHAR* data,
                      USHORT dataLength) {
  CapiSendManufacturerConf(application, messageNumber, controller, MFR_CLASS_SELF_TEST, data, dataLength);
}
