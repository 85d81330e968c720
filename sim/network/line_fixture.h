// Test support: one multipoint line "A" (number 111) of an exchange with a
// frame-level terminal on its bus, every frame traced and captured, all on a
// manual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exchange.h"
#include "frame_trace.h"
#include "network_capture.h"
#include "test_terminal.h"
#include "testsupport/capture_check.h"

namespace sim::network::testing {

inline LineConfig LineA() {
  LineConfig config;
  config.name = "A";
  config.numbers = {"111"};
  return config;
}

class LineFixture : public ::testing::Test {
 protected:
  LineFixture() : LineFixture(LineA()) {}
  // Line "A" as `config` describes it.
  explicit LineFixture(LineConfig config) : line(exchange.AddLine(std::move(config))) {
    exchange.AddObserver(&capture);
    exchange.AddObserver(&trace);
  }
  void SetUp() override { line.Layer1Activated(); }

  void Run(SimTime time) { scheduler.AdvanceBy(time); }
  void Settle() { Run(1 * kMillisecond); }
  // A TEI and an established link.
  void Ready(TestTerminal& t) {
    t.RequestTei();
    Settle();
    ASSERT_TRUE(t.tei) << "no TEI assigned";
    t.Establish();
    Settle();
    ASSERT_TRUE(t.established) << "link not established";
  }
  LapdLink* Link(const TestTerminal& t) { return line.DataLinks().Link(SAPI_SIGNALLING, *t.tei); }
  // The capture, read by tshark, has no malformed frame and shows exactly
  // these comments, each with a summary that contains its text; checked
  // where tshark is installed.
  void ExpectCaptured(const std::vector<std::pair<std::string, std::string>>& comments) const {
    if (!testsupport::TsharkAvailable()) return;
    std::vector<std::string> seen, problems;
    for (const auto& row : file.Fields({"frame.comment", "_ws.col.Info", testsupport::CaptureFile::MALFORMED_FIELD,
                                        testsupport::CaptureFile::SEVERITY_FIELD})) {
      if (testsupport::CaptureFile::IsProblem(row[2], row[3])) problems.push_back(row[1]);
      if (!row[0].empty()) seen.push_back(row[0] + " | " + row[1]);
    }
    EXPECT_EQ(problems, std::vector<std::string>{}) << "tshark finds these frames faulty";
    ASSERT_EQ(seen.size(), comments.size()) << ::testing::PrintToString(seen);
    for (std::size_t i = 0; i < comments.size(); ++i) {
      EXPECT_EQ(seen[i].substr(0, seen[i].find(" | ")), comments[i].first);
      EXPECT_NE(seen[i].find(comments[i].second, seen[i].find(" | ")), std::string::npos)
          << seen[i] << " does not show " << comments[i].second;
    }
  }
  ManualScheduler scheduler;
  testsupport::CaptureFile file;
  NetworkCapture capture{file.Path()};
  FrameTrace trace;
  Exchange exchange{scheduler};
  LinePort& line;
  TestBus bus{scheduler, line};
  TestTerminal& t = bus.AddTerminal();
};

}  // namespace sim::network::testing
