// The end-to-end fixture on the default machine: the network scripted from
// the test and its capture read back by tshark, a CAPI application through
// capi2032, and a second line laid over the configuration.
#include "testsupport/machine/booted_machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "network/lapd_frame.h"
#include "network/tei_management.h"
#include "ntctl/clock.h"
#include "testsupport/machine/capi_application.h"

namespace testsupport {
namespace {

using Row = std::vector<std::string>;

TEST(BootedMachine, CapturesTheDChannelAsTheNetworkDrivesIt) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  BootedMachine machine;
  ASSERT_EQ(machine.NotStarted(), std::vector<std::string>{});
  machine.InSimulation([&] {
    sim::network::LinePort& line = machine.Line(1);
    line.DataLinks().Tei().Check(sim::network::TEI_GROUP);
    // STATUS ENQUIRY on the dummy-free call reference 1, broadcast.
    line.SendFrame({0x02, 0xFF, 0x03, 0x08, 0x01, 0x01, 0x75});
  });
  // The clock is virtual, so these three seconds pass only through this call.
  machine.Run(3 * ntctl::kClockSecond);
  EXPECT_EQ(machine.Capture().Problems(), std::vector<std::string>{});
  std::vector<Row> rows = machine.Capture().Fields({"frame.interface_name", "tei.msg", "q931.message_type"});
  // A lower bound, as answers to the two frames may be captured as well.
  ASSERT_GE(rows.size(), 2u);
  for (const Row& row : rows) EXPECT_EQ(row[0], "line 1 (4711)");
  std::size_t checks = 0, enquiries = 0;
  for (const Row& row : rows) {
    // In Q.921 message type 4 is the identity check request. A row of another kind matches neither
    // value and adds 0.
    checks += row[1] == "4";
    enquiries += row[2] == "0x75";
  }
  // Exactly one, so a check repeated within the three seconds would fail the test.
  EXPECT_EQ(checks, 1u);
  EXPECT_EQ(enquiries, 1u);
}

TEST(BootedMachine, RunsACapiApplicationThroughCapi2032) {
  // Nothing here reads the capture, so the test runs without tshark too.
  BootedMachine machine({.capture = false});
  CapiApplication app;
  ASSERT_TRUE(app.Loaded());
  ASSERT_EQ(app.Register(), 0u);
  // LISTEN_REQ to controller 1 for every CIP, message number 0x0042.
  ASSERT_EQ(app.Put({26, 0, 0, 0, 0x05, 0x80, 0x42, 0, 1, 0, 0, 0, 0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            0u);
  std::optional<std::vector<std::uint8_t>> conf = app.Get(100 * ntctl::kClockMillisecond);
  ASSERT_TRUE(conf) << "no LISTEN_CONF";
  // Eight octets of header, four of controller and two of info.
  ASSERT_EQ(conf->size(), 14u);
  EXPECT_EQ((*conf)[4], 0x05);
  // The confirmation keeps the request's command 0x05 and changes its subcommand from 0x80 to
  // 0x81.
  EXPECT_EQ((*conf)[5], 0x81);
  EXPECT_EQ((*conf)[12] | (*conf)[13] << 8, 0) << "LISTEN_CONF info";
  // The confirmation must be the only message in the queue, now and for another 100 ms of virtual
  // time.
  EXPECT_FALSE(app.Get(100 * ntctl::kClockMillisecond)) << "a second message came";
  EXPECT_EQ(app.Release(), 0u);
}

TEST(BootedMachine, LaysASecondLineAndAFarEndOverTheConfiguration) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  BootedMachine machine({.overrides = LineEntries(2, {"222", "223"}, "\"PointToPoint\"=dword:00000001\r\n") +
                                      FarEndEntry("300", "hold answer-after 1000")});
  std::size_t lines = machine.InSimulation([&] { return machine.Exchange().Lines().size(); });
  EXPECT_EQ(lines, 2u);
  EXPECT_TRUE(machine.InSimulation([&] { return machine.Line(2).Config().pointToPoint; }));
  EXPECT_NE(machine.InSimulation([&] { return machine.Exchange().FarEndOf("300"); }), nullptr);
  // Shut down by hand to read the capture afterwards; the destructor then does nothing more.
  machine.Shutdown();
  std::vector<Row> none = machine.Capture().Fields({"frame.number"});
  // The test sent no frame and ran no time, so the capture must be readable yet hold no frames.
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace testsupport
