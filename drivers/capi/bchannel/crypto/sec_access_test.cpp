/*
 * Runs the access check against hand-built certificates and access lists. The parameterised suite
 * turns each table entry into two certificates and a list, and compares the verdict with the
 * expected one. The second fixture starts from one accepting row and alters single octets, to show
 * which rows are ignored. Its peer is refused by an empty list, so a verdict of 0 there can only
 * come from the row.
 */
#include "sec_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_list_builder.h"

namespace {

using credentials::AccessRule;
using credentials::Octets;

// Certificates for the access check, which reads names and groups only:
// keys and signatures are placeholders.
struct Station {
  std::string name;
  std::string group;
  std::vector<std::string> issuerGroups;  // one per level
};

// Builds the octet form that SecCertificateGetField walks: one octet with the number of levels,
// then each field as a length octet and its contents. The four holder fields come first, followed
// by five fields per issuer level, so two levels give 4 + 2 * 5 = 14 fields. Sizes are cast to one
// octet, so a field can hold at most 255 octets.
Octets Certificate(const Station& station) {
  std::vector<std::string> fields = {"0", station.name, station.group, "KEY"};
  for (const std::string& group : station.issuerGroups) {
    fields.insert(fields.end(), {"CA", group, "CAKEY", "RSA,MD4", "SIG"});
  }
  Octets out{static_cast<std::uint8_t>(station.issuerGroups.size())};
  for (const std::string& field : fields) {
    out.push_back(static_cast<std::uint8_t>(field.size()));
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

// One table entry; the rules keep their order, which matters because a later matching row replaces
// an earlier one of its kind.
struct AccessCase {
  const char* name;
  Station peer;
  Station own;
  std::vector<AccessRule> rules;
  ULONG expected;  // 0 accept, 1 refuse
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const AccessCase& row, std::ostream* os) { *os << row.name; }

const Station kOwn{"OWN", "Sales", {"Net", "Root"}};

AccessRule Accept(bool byGroup, const char* name) { return {true, byGroup, name}; }
AccessRule Refuse(bool byGroup, const char* name) { return {false, byGroup, name}; }

// The first six cases use an empty list and so exercise the fallback comparisons alone; the others
// add rows that override them, ending with the precedence between names and groups and between
// rows.
const AccessCase kCases[] = {
    {"EmptyListSameChainSameGroupAccepts", {"PEER", "Sales", {"Net", "Root"}}, kOwn, {}, 0},
    {"EmptyListOtherGroupRefuses", {"PEER", "Admin", {"Net", "Root"}}, kOwn, {}, 1},
    {"EmptyListEmptyGroupsRefuses", {"PEER", "", {"Net", "Root"}}, {"OWN", "", {"Net", "Root"}}, {}, 1},
    {"EmptyListEmptyIssuerGroupRefuses", {"PEER", "Sales", {"", "Root"}}, {"OWN", "Sales", {"", "Root"}}, {}, 1},
    {"OtherIssuerGroupRefuses", {"PEER", "Sales", {"Net", "Other"}}, kOwn, {}, 1},
    {"OtherLevelCountRefuses", {"PEER", "Sales", {"Net"}}, kOwn, {}, 1},
    {"WildcardNameAcceptsAnotherChain", {"PEER", "Admin", {"Elsewhere"}}, kOwn, {Accept(false, "*")}, 0},
    {"NameRowRefusesASameGroupPeer", {"PEER", "Sales", {"Net", "Root"}}, kOwn, {Refuse(false, "PEER")}, 1},
    {"NameRowForAnotherNameDecidesNothing", {"PEER", "Sales", {"Net", "Root"}}, kOwn, {Refuse(false, "PEE")}, 0},
    {"GroupRowAcceptsAnotherGroup", {"PEER", "Admin", {"Net", "Root"}}, kOwn, {Accept(true, "Admin")}, 0},
    {"GroupRowRefusesTheOwnGroup", {"PEER", "Sales", {"Net", "Root"}}, kOwn, {Refuse(true, "Sales")}, 1},
    {"GroupRowDoesNotLiftAChainRefusal", {"PEER", "Sales", {"Elsewhere"}}, kOwn, {Accept(true, "*")}, 1},
    {"NameVerdictBeatsGroupVerdict",
     {"PEER", "Sales", {"Net", "Root"}},
     kOwn,
     {Refuse(true, "*"), Accept(false, "PEER")},
     0},
    {"LaterRowOverridesEarlier",
     {"PEER", "Sales", {"Net", "Root"}},
     kOwn,
     {Accept(false, "PEER"), Refuse(false, "*")},
     1},
};

class AccessCheck : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessCheck, GivesTheVerdict) {
  const Octets peer = Certificate(GetParam().peer);
  const Octets own = Certificate(GetParam().own);
  const Octets list = credentials::MakeAccessList(GetParam().rules);
  EXPECT_EQ(SecCheckAccess({static_cast<USHORT>(peer.size()), peer.data()},
                           {static_cast<USHORT>(own.size()), own.data()},
                           {static_cast<ULONG>(list.size()), list.data()}),
            GetParam().expected);
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, AccessCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AccessRows : public ::testing::Test {
 protected:
  ULONG Check(const Octets& list) {
    return SecCheckAccess({static_cast<USHORT>(peer.size()), peer.data()},
                          {static_cast<USHORT>(own.size()), own.data()},
                          {static_cast<ULONG>(list.size()), list.data()});
  }
  // A peer the empty list refuses (another group), so only a row accepts.
  Octets peer = Certificate({"PEER", "Admin", {"Net", "Root"}});
  Octets own = Certificate(kOwn);
  Octets accepting = credentials::MakeAccessList({Accept(false, "PEER")});
};

TEST_F(AccessRows, RowsWithOtherVerdictsDecideNothing) {
  ASSERT_EQ(Check(accepting), 0u);
  for (UCHAR verdict : {UCHAR{SEC_ACCESS_INACTIVE}, UCHAR{3}, UCHAR{0xFF}}) {
    Octets list = accepting;
    // The offset is counted from the start of the list, so this changes the verdict of row 0.
    list[SEC_ACCESS_VERDICT_OFFSET] = verdict;
    EXPECT_EQ(Check(list), 1u) << "verdict " << int{verdict};
  }
}

TEST_F(AccessRows, ReadsNoRowBeyondTheOctetsPresent) {
  Octets list = accepting;
  // A count of 65535 far exceeds the octets present; the check must stop at the last whole row and
  // still find the accepting one.
  list[0] = 0xFF;
  list[1] = 0xFF;
  EXPECT_EQ(Check(list), 0u);
  // With 23 octets row 0 is incomplete, so no row is read and the differing holder groups refuse
  // the peer.
  list.resize(SEC_ACCESS_ROW - 1);
  EXPECT_EQ(Check(list), 1u);
}

TEST_F(AccessRows, ANameLengthBeyondTheRowMatchesNothing) {
  Octets list = accepting;
  // A length of 19 would run past the 18 octets of the name, so the row is skipped and the refusal
  // stands.
  list[SEC_ACCESS_NAME_LENGTH_OFFSET] = SEC_ACCESS_NAME + 1;
  EXPECT_EQ(Check(list), 1u);
}

}  // namespace
