// The trace module against a capturing stand-in for the debug-log driver's
// four imports: what it registers, what each trace call hands over, and
// that nothing is handed over while it is not registered.
#include "trace_component.h"

#include <string>
#include <vector>

#include "kormet_test_double.h"
#include "testsupport/row_name.h"
#include "trace_error.h"
#include "trace_printf.h"

namespace {

using kormetdouble::calls;
using kormetdouble::registerAnswer;
using kormetdouble::registration;
using TraceComponentTest = kormetdouble::KormetDoubleTest;

TEST_F(TraceComponentTest, RegistersUvcoreAsPasWithTheClassTableAndOneDebugCommand) {
  ASSERT_EQ(TraceRegister(), KORMET_OK);
  EXPECT_EQ(calls, std::vector<std::string>{"register"});
  EXPECT_EQ(registration.longName, "uvcore");
  EXPECT_EQ(registration.shortName, "pas");

  struct Row {
    ULONG bit;
    std::string shortName, longName;
  };
  const Row expected[] = {
      {0x00000001, "FDX", "v32bis/v22bis/v23 full trace"},
      {0x00000002, "FDX2", "v32bis/v22bis/v23 short trace"},
      {0x00000010, "HDLC", "wrongly received HDLC frames"},
      {0x00000020, "HDLC2", "correctly received HDLC frames"},
      {0x00000100, "LAPM", "v42/v42bis main events (start, stop, etc)"},
      {0x00000200, "LAPM2", "LAPM events (frames, etc)"},
      {0x00000400, "LAPM3", "LAPM counts (N(R), N(S))"},
      {0x00000800, "LAPM4", "LAPM hex code"},
      {0x00001000, "PORT", "reserved for COM-port interface"},
      {0x00020000, "ASYNC", "asynchronous to synchronous converter (events and data)"},
      {0x00100000, "MDM", "main SWM events (stat,stop,connect,disconnect)"},
      {0x00200000, "MDM2", "SMW<-->v32bis internal interface"},
      {0x00400000, "MDM3", "some additional events"},
      {0x00800000, "MDM4", "SWM<-->CAPI data flow (DataReq,DataConf,DataInd)"},
      {0x01000000, "CAPI", "full SWM/CAPI trace"},
      {0x02000000, "C_hex", "SWM/CAPI messages as hex"},
      {0x04000000, "C_sym", "SMW/CAPI events in symbolic form"},
      {0x08000000, "C_com", "CAPI state"},
      {0x01000000, "WRAP", std::string("Rax environment/SWM") + '\xA0' + " interface"},
      {0x02000000, "WRAP2", std::string("Rax") + '\xA0' + "environment <--> SWM data flow events"},
      {0x10000000, "ERR", "trace of error situations in SWM"},
  };
  ASSERT_EQ(registration.classes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(registration.classes[i].bit, expected[i].bit) << "class row " << i;
    EXPECT_EQ(registration.classes[i].shortName, expected[i].shortName) << "class row " << i;
    EXPECT_EQ(registration.classes[i].longName, expected[i].longName) << "class row " << i;
  }

  ASSERT_EQ(registration.actions.size(), 1u);
  EXPECT_EQ(registration.actions[0].actionId, 1u);
  EXPECT_EQ(registration.actions[0].value, 0u);
  EXPECT_STREQ(registration.actions[0].shortName, "about");
  EXPECT_STREQ(registration.actions[0].longName, "shows driver version");
  ASSERT_NE(registration.callback, nullptr);
  registration.callback(1, 0, 7, 8, 9);
  EXPECT_EQ(calls, std::vector<std::string>{"register"}) << "the debug command does nothing";
}

TEST_F(TraceComponentTest, WriteAndHexDumpHandTheLineToTheDebugLogDriver) {
  Register();
  TraceWrite(0x800, "50% done, %s stays");
  const UCHAR data[] = {'a', 'b', 'c'};
  TraceHexDump(0x2000000, data, sizeof data);
  EXPECT_EQ(calls, (std::vector<std::string>{"printf 0x800 '50% done, %s stays'", "hex 0x2000000 'abc' hex"}));
}

TEST_F(TraceComponentTest, DeregisterUnlinksOnceAndLaterTraceCallsReachNothing) {
  Register();
  TraceDeregister();
  TraceDeregister();
  TraceWrite(0, "after exit");
  EXPECT_EQ(calls, std::vector<std::string>{"deregister"});
}

TEST_F(TraceComponentTest, ASecondRegistrationRefusedKeepsTheFirst) {
  Register();
  registerAnswer = KORMET_ALREADY_REGISTERED;
  EXPECT_EQ(TraceRegister(), KORMET_ALREADY_REGISTERED);
  TraceWrite(0, "still traced");
  EXPECT_EQ(calls, (std::vector<std::string>{"register", "printf 0x0 'still traced'"}));
}

struct RefusalCase {
  const char* name;
  ULONG answer;
};
void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class RefusedRegistrationTest : public TraceComponentTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRegistrationTest, NoTraceCallReachesTheDebugLogDriver) {
  registerAnswer = GetParam().answer;
  EXPECT_EQ(TraceRegister(), GetParam().answer);
  calls.clear();
  const UCHAR data[] = {1, 2};
  const ULONG_PTR list[] = {1, 0, TRACE_TAG_TEXT, reinterpret_cast<ULONG_PTR>("text"), TRACE_TAG_HEX,
                            reinterpret_cast<ULONG_PTR>(data), 2, TRACE_TAG_END};
  TraceWrite(0, "line");
  TraceHexDump(0, data, sizeof data);
  TracePrintf(list);
  TraceError("error");
  TraceDeregister();
  EXPECT_TRUE(calls.empty()) << "first call that got through: " << calls.front();
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedRegistrationTest,
                         ::testing::Values(RefusalCase{"KORMET_NOT_LOADED", KORMET_NOT_LOADED},
                                           RefusalCase{"KORMET_NO_HANDLE", KORMET_NO_HANDLE},
                                           RefusalCase{"KORMET_NO_MEMORY", KORMET_NO_MEMORY},
                                           RefusalCase{"KORMET_ALREADY_REGISTERED", KORMET_ALREADY_REGISTERED}),
                         testsupport::RowName());

TEST_F(TraceComponentTest, EmptyImportSlotsAnswerNotLoadedAndTraceNothing) {
  kormetImports = {};
  EXPECT_EQ(TraceRegister(), KORMET_NOT_LOADED);
  TraceWrite(0, "line");
  TraceDeregister();
  EXPECT_TRUE(calls.empty());
}

TEST_F(TraceComponentTest, InstalledSeamsCarryTheKernelsErrorLinesUnderTheErrorClass) {
  InstallTraceSeams();
  ASSERT_NE(forwardSeams.traceRegister, nullptr);
  EXPECT_EQ(forwardSeams.traceRegister(), KORMET_OK);
  TraceError("timer refused");
  forwardSeams.traceDeregister();
  EXPECT_EQ(calls, (std::vector<std::string>{"register", "printf 0x10000000 'timer refused'", "deregister"}));
}

}  // namespace
