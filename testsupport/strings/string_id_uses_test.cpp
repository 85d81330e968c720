// The ids a module's code names where it loads a string, and the ids its
// string tables hold.
#include "testsupport/strings/string_id_uses.h"

#include <gtest/gtest.h>

#include "testsupport/row_name.h"
#include "testsupport/strings/string_table_ids.h"
#include "win32/resource_set.h"

namespace testsupport {
namespace {

struct UseCase {
  const char* name;
  const char* source;
  std::vector<unsigned> ids;
};

// The ids are expected in the order the calls stand in the source. {7, 12, 59276} also shows that
// the 130 given to CPropertyPage is passed over and its second argument taken. An empty list means
// no use is found: a variable, a quoted text, a commented-out call and a constant with two
// different values yield none.
const UseCase kUseCases[] = {
    {"Win32LoadStringWithNumber", "LoadStringA(instance, 124, text, sizeof text);", {124}},
    {"Win32LoadStringWithCallAsInstance", "LoadString(AfxGetResourceHandle(), 0x3480, text, 80);", {0x3480}},
    {"CStringLoadStringWithDefine", "#define IDS_CAPTION 158\n void f() { caption.LoadString(IDS_CAPTION); }", {158}},
    {"ConstexprConstant", "constexpr UINT IDS_FAILED = 157u;\n AfxMessageBox(IDS_FAILED, MB_OK);", {157}},
    {"RegistryKeyAndSheetCaption", "SetRegistryKey(7); CPropertySheet(12, this); CPropertyPage(130, 59276);",
     {7, 12, 59276}},
    {"ComputedIdIsNoUse", "LoadStringA(instance, code, text, 80); AfxMessageBox(\"No board\");", {}},
    {"CallInACommentIsNoUse", "// LoadStringA(instance, 3, text, 80);\n", {}},
    {"ConstantDefinedTwiceDifferentlyIsNotResolved",
     "#define IDS_X 1\n#define IDS_X 2\n text.LoadString(IDS_X);", {}},
    {"CallAcrossLines", "LoadStringA(instance,\n            75,\n            text, 80);", {75}},
};

class StringIdUses : public ::testing::TestWithParam<UseCase> {};

TEST_P(StringIdUses, NamesTheIdsTheCodeLoads) {
  std::vector<unsigned> ids;
  for (const StringIdUse& use : StringIdUsesIn({{"page.cpp", GetParam().source}})) ids.push_back(use.id);
  // Whole vectors are compared, so a missing id, an extra one or a changed order each fails the
  // row.
  EXPECT_EQ(ids, GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(Sources, StringIdUses, ::testing::ValuesIn(kUseCases), RowName());

TEST(StringIdUses, ConstantsOfOneFileResolveInAnotherAndTheUseSaysWhere) {
  const std::vector<StringIdUse> uses = StringIdUsesIn(
      {{"resource.h", "#define IDS_ERROR 158\n"}, {"monitor.cpp", "\n\nAfxMessageBox(IDS_ERROR);\n"}});
  ASSERT_EQ(uses.size(), 1U);
  EXPECT_EQ(uses[0].id, 158U);
  EXPECT_EQ(uses[0].where, "monitor.cpp:3");
}

TEST(StringTableIds, EachLanguageHoldsItsOwnNonEmptyStrings) {
  win32::ResourceSet set;
  // Ids 17 and 18 fall in the second block of sixteen, at slots 1 and 2; the empty string at 18
  // must not be reported.
  set.AddStrings(0x0409, {{1, "Test"}, {17, "Line"}, {18, ""}})
      .AddStrings(0x0407, {{1, "Test"}});
  const auto ids = StringIdsByLanguage(set.Table());
  ASSERT_EQ(ids.size(), 2U);
  EXPECT_EQ(ids.at(0x0409), (std::set<unsigned>{1, 17}));
  EXPECT_EQ(ids.at(0x0407), (std::set<unsigned>{1}));
}

}  // namespace
}  // namespace testsupport
