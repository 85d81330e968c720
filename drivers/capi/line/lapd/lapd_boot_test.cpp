// The links in the booted driver: the D-channel stack builds them at system
// start, and a line that keeps its data link brings it up on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntctl/clock.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/regedit4_text.h"

namespace {

using Row = std::vector<std::string>;

const std::vector<std::string> kFields{"frame.packet_flags_direction", "lapd.sapi", "lapd.tei", "lapd.cr",
                                       "lapd.control.u_modifier_cmd", "lapd.control.u_modifier_resp", "tei.msg",
                                       "tei.action"};

std::string DriverLine(const std::string& values) {
  return "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters\\Line1]\r\n" + values +
         "\r\n";
}

TEST(LapdBoot, PermanentLinkTakesATeiAndComesUpAtStart) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  testsupport::BootedMachine machine({.overrides = DriverLine("\"DL2Permanent\"=dword:00000001\r\n")});
  ASSERT_EQ(machine.NotStarted(), std::vector<std::string>{});
  machine.Run(2 * ntctl::kClockSecond);
  EXPECT_EQ(machine.Shutdown(), std::vector<std::string>{});
  EXPECT_EQ(machine.Capture().Problems(), std::vector<std::string>{});
  // Direction, SAPI, TEI, C/R, command and response modifiers, TEI message and Ai.
  EXPECT_EQ(machine.Capture().Fields(kFields), (std::vector<Row>{
                                                   {"0x00000001", "63", "127", "0", "0x00", "", "1", "127"},
                                                   {"0x00000002", "63", "127", "1", "0x00", "", "2", "64"},
                                                   {"0x00000001", "0", "64", "0", "0x1b", "", "", ""},
                                                   {"0x00000002", "0", "64", "0", "", "0x18", "", ""},
                                               }));
}

TEST(LapdBoot, FixedTeiLineSetsUpItsLinkWithoutTeiManagement) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  testsupport::BootedMachine machine(
      {.overrides = DriverLine("\"DL2Permanent\"=dword:00000001\r\n\"UseFixedTEI\"=dword:00000001\r\n"
                               "\"FixedTEI\"=dword:00000005\r\n") +
                    testsupport::LineEntries(1, {"4711"}, "\"FixedTEIs\"=" + testsupport::MultiSzValue({"5"}) + "\r\n")});
  ASSERT_EQ(machine.NotStarted(), std::vector<std::string>{});
  machine.Run(2 * ntctl::kClockSecond);
  EXPECT_EQ(machine.Shutdown(), std::vector<std::string>{});
  // The fixed TEI's establishment does not wait for layer 1, and layer 1's
  // activation asks for it once more: the link may be set up twice.
  const std::vector<Row> rows = machine.Capture().Fields(kFields);
  ASSERT_GE(rows.size(), 2u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], i % 2 == 0 ? (Row{"0x00000001", "0", "5", "0", "0x1b", "", "", ""})
                                  : (Row{"0x00000002", "0", "5", "0", "", "0x18", "", ""}))
        << "frame " << i;
  }
}

TEST(LapdBoot, LinkOfAnOrdinaryLineWaitsForLayer3) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  testsupport::BootedMachine machine;
  machine.Run(2 * ntctl::kClockSecond);
  EXPECT_EQ(machine.Shutdown(), std::vector<std::string>{});
  EXPECT_TRUE(machine.Capture().Fields(kFields).empty());
}

}  // namespace
