// The trace module against a capturing stand-in for the debug-log driver's
// four imports: what it registers, what each trace call hands over, and
// that nothing is handed over while it is not registered.
#include "trace_component.h"

#include <bit>
#include <cstring>
#include <set>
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

// The bit of the registered class `shortName`; 0 when there is none.
ULONG BitOf(const std::string& shortName) {
  for (const KormetCategoryDesc& row : registration.classes) {
    if (shortName == row.shortName) return row.bit;
  }
  ADD_FAILURE() << "no class " << shortName;
  return 0;
}

TEST_F(TraceComponentTest, RegistersUvcoreAsPasWithItsClassesAndOneDebugCommand) {
  ASSERT_EQ(TraceRegister(), KORMET_OK);
  EXPECT_EQ(calls, std::vector<std::string>{"register"});
  EXPECT_EQ(registration.longName, "uvcore");
  EXPECT_EQ(registration.shortName, "pas");
  EXPECT_EQ(registration.classes.size(), 21u);

  ASSERT_EQ(registration.actions.size(), 1u);
  EXPECT_EQ(registration.actions[0].actionId, 1u);
  EXPECT_EQ(registration.actions[0].value, 0u);
  EXPECT_STREQ(registration.actions[0].shortName, "about");
  EXPECT_STREQ(registration.actions[0].longName, "shows driver version");
  ASSERT_NE(registration.callback, nullptr);
  registration.callback(1, 0, 7, 8, 9);
  EXPECT_EQ(calls, std::vector<std::string>{"register"}) << "the debug command does nothing";
}

// A monitor switches a class by its short name, and the debug-log driver
// keeps 5 characters of it and 60 of the long name: each class must be
// one mask bit under a name of its own that survives the cut.
TEST_F(TraceComponentTest, EachClassIsOneMaskBitUnderANameOfItsOwn) {
  Register();
  std::set<std::string> names;
  for (const KormetCategoryDesc& row : registration.classes) {
    EXPECT_EQ(std::popcount(row.bit), 1) << row.shortName;
    EXPECT_LE(std::strlen(row.shortName), 5u) << row.shortName;
    EXPECT_LE(std::strlen(row.longName), 60u) << row.shortName;
    EXPECT_TRUE(names.insert(row.shortName).second) << row.shortName << " is registered twice";
  }
}

// One mask bit switches both classes of a pair; error lines travel under
// the class ERR.
TEST_F(TraceComponentTest, PairedClassesShareTheirBitAndErrorLinesHaveTheErrClass) {
  Register();
  EXPECT_EQ(BitOf("WRAP"), BitOf("CAPI"));
  EXPECT_EQ(BitOf("WRAP2"), BitOf("C_hex"));
  EXPECT_NE(BitOf("CAPI"), BitOf("C_hex"));
  EXPECT_EQ(BitOf("ERR"), TRACE_CLASS_ERR);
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
