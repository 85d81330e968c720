// The CAPI driver started on each simulated board the machine's
// configuration places: detection, claims, wiring, interrupt test and
// start, and what a board that cannot be started gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "adapter_boot_support.h"
#include "testsupport/row_name.h"

namespace {

using namespace boottest;

class BoardKindBootTest : public AdapterBootTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BoardKindBootTest, DriverDetectsStartsAndShowsItsDevice) {
  Load(GetParam());
  ExpectStarted();
  EXPECT_TRUE(DeviceExists(kCapiDevice));
  EXPECT_TRUE(LoggedTexts().empty()) << ::testing::PrintToString(LoggedTexts());
  ExpectShutdownClean();
  EXPECT_FALSE(DeviceExists(kCapiDevice));
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, BoardKindBootTest,
                         ::testing::Values("isa-index", "isa-pnp", "pccard-io", "pccard-pair", "pci", "pccard-attr"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

struct FailureCase {
  const char* name;
  const char* board;
  std::string changes;
  const char* text;
  NTSTATUS status;
};
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class BoardFailureTest : public AdapterBootTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BoardFailureTest, StartFailsWithTheTextAndLeavesNothingBehind) {
  const FailureCase& c = GetParam();
  Load(c.board, c.changes);
  EXPECT_EQ(BootCapiService(), machine::StartOutcome::EntryFailed);
  EXPECT_EQ(status, c.status);
  const auto texts = LoggedTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end()) << ::testing::PrintToString(texts);
  EXPECT_FALSE(DeviceExists(kCapiDevice));
  ExpectShutdownClean();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BoardFailureTest,
    ::testing::Values(
        FailureCase{"MissingIsaBoard", "isa-index", RemovedKey(kBoard), "Adapter cannot be detected",
                    STATUS_ADAPTER_HARDWARE_ERROR},
        FailureCase{"MissingPnpCard", "isa-pnp", RemovedKey(kBoard), "Adapter cannot be detected",
                    STATUS_ADAPTER_HARDWARE_ERROR},
        FailureCase{"MissingPciBoard", "pci", RemovedKey(kBoard), "Adapter cannot be detected",
                    STATUS_ADAPTER_HARDWARE_ERROR},
        FailureCase{"MissingPcCard", "pccard-attr", RemovedKey(kBoard), "Adapter cannot be detected",
                    STATUS_ADAPTER_HARDWARE_ERROR},
        // The driver listens on another interrupt than the card raises.
        FailureCase{"InterruptNeverArrives", "pccard-io", Key(kController, "\"InterruptNumber\"=dword:00000005\r\n"),
                    "TestIntToPc failed", STATUS_INSUFFICIENT_RESOURCES},
        // A PCI board whose mode register does not identify it is given up.
        FailureCase{"PciBoardWithoutModeRegister", "pci", Key(kBoard, "\"ModeRegisterAnswers\"=dword:00000000\r\n"),
                    "Adapter cannot be detected", STATUS_ADAPTER_HARDWARE_ERROR},
        // The second serial port's interrupt is the machine's already.
        FailureCase{"ResourceConflict", "pccard-attr",
                    Key(kController, "\"InterruptNumber\"=dword:00000003\r\n") +
                        Key(kBoard, "\"Interrupt\"=dword:00000003\r\n"),
                    "Resource conflict", STATUS_INSUFFICIENT_RESOURCES},
        // No wiring of its own: refused at binding.
        FailureCase{"CardKindWithoutWiring", "isa-pnp", Key(kController, "\"CardType\"=dword:0000110a\r\n"),
                    "CalInitLayer failed", STATUS_ADAPTER_HARDWARE_ERROR}),
    testsupport::RowName());

}  // namespace
