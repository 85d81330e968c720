// Explicit call transfer: arguments and results by object identifier.
#include "addressing.h"
#include "operation_families.h"

namespace dchmon {
namespace {

constexpr ValueName CallStatusNames[] = {{0, "Alerting"}, {1, "Active"}};
constexpr ValueName LoopResultNames[] = {
    {0, "Insufficient information"}, {1, "No loop exists"}, {2, "Simultanous transfer"}};

// The link identifiers write their value onto the component's own line.
constexpr AsnType ExplicitEctExecuteARG{.name = "ExplicitEctExecuteARG", .content = BDecIntegerContent,
                                       .expectedTag = 0x02};
// The tag is checked before anything is shown. On a mismatch the error text carries the type's
// name, as in "BDecEctLinkIdRequestRES: ERROR - wrong tag", so renaming the type changes that
// message.
constexpr AsnType EctLinkIdRequestRES{.name = "EctLinkIdRequestRES", .content = BDecIntegerContent,
                                      .expectedTag = 0x02};
constexpr AsnType EctLoopTestARG{.name = "EctLoopTestARG", .content = BDecIntegerContent, .expectedTag = 0x02};
// With ownLine set the result gets a line of its own: 0A 01 02 gives "Result: Simultanous
// transfer" below the component's line.
constexpr AsnType EctLoopTestRES{.name = "EctLoopTestRES", .content = BDecEnumeratedContent,
                                 .names = LoopResultNames, .expectedTag = 0x0A, .ownLine = "Result"};

// 30 opens a user-specified subaddress, and 04 and 24 are the primitive and constructed forms of
// an octet string. All three lead to the same type.
constexpr AsnElement SubaddressTransferAlternatives[] = {
    {.tags = "\x30\x04\x24", .label = "Transferred to subadd.", .type = &PartySubaddress},
};
constexpr AsnType SubaddressTransferARG{.name = "SubaddressTransferARG", .content = BDecChoiceContent,
                                        .elements = SubaddressTransferAlternatives};

constexpr AsnType CallStatus = EnumeratedType("CallStatus", CallStatusNames);
// The blank label is visible in the output, where status 1 reads " : Active".
constexpr AsnElement EctInformSeqElements[] = {
    {.tags = "\x0A", .label = " ", .type = &CallStatus},
    {.label = "Redirection number", .type = &PresentedNumberUnscreened, .optional = true},
};
constexpr AsnType EctInformSeq{.name = "EctInformSeq", .content = BDecSequenceContent,
                               .elements = EctInformSeqElements};
constexpr AsnElement EctInformAlternatives[] = {{.tags = "\x30", .type = &EctInformSeq}};
constexpr AsnType EctInformARG{.name = "EctInformARG", .content = BDecChoiceContent,
                               .elements = EctInformAlternatives};

// Each key is seven octets: operation 6 has its argument under 04 00 82 71 01 06 01 and its result
// under the same octets ending in 02.
constexpr OidRow EctRowTable[] = {
    {GlobalOperationKey(ECT_FAMILY, 1, ARGUMENT_ARC), &ExplicitEctExecuteARG},
    {GlobalOperationKey(ECT_FAMILY, 3, ARGUMENT_ARC), &SubaddressTransferARG},
    {GlobalOperationKey(ECT_FAMILY, 4, RESULT_ARC), &EctLinkIdRequestRES},
    {GlobalOperationKey(ECT_FAMILY, 5, ARGUMENT_ARC), &EctInformARG},
    {GlobalOperationKey(ECT_FAMILY, 6, ARGUMENT_ARC), &EctLoopTestARG},
    {GlobalOperationKey(ECT_FAMILY, 6, RESULT_ARC), &EctLoopTestRES},
};

}  // namespace

const std::span<const OidRow> EctRows = EctRowTable;

}  // namespace dchmon
