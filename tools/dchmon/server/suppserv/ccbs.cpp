// Call completion to busy subscriber: arguments and results by object
// identifier.
#include "addressing.h"
#include "ber/content_decoders.h"
#include "ber/fac_lines.h"
#include "operation_families.h"
#include "q931_ie_content.h"

namespace dchmon {
namespace {

// The recall mode appears in most of the sequences below, in each case as the first element under
// the ENUMERATED tag 0x0A.
constexpr ValueName RecallModeNames[] = {{0, "Global recall"}, {1, "Specified recall"}};
constexpr ValueName EraseReasonNames[] = {
    {0, "Normal Unspecified"}, {1, "T CCBS2 Timeout"}, {2, "T CCBS3 Timeout"}, {3, "Basic call failure"}};

// The status result is a BOOLEAN shown as the state of the called party.
void StatusResultContent(BerBuf& buffer, const AsnType&, BerTag tag, BerLen length, void* value,
                         std::uint32_t& counter) {
  // The caller must supply storage for at least one byte: the decoder writes the BOOLEAN through
  // this pointer, and it is read back below without a null test.
  auto* free = static_cast<std::uint8_t*>(value);
  // This has to run before the amendment, which depends on the decoded value and changes the text
  // line.
  BDecAsnBoolContent(buffer, tag, length, free, counter);
  // The test is for nonzero and not for 1, because BER lets any nonzero octet stand for TRUE. So
  // 01 01 FF shows "Free" and 01 01 00 shows "Busy".
  FacLineAmend("", *free != 0 ? "Free" : "Busy");
}

constexpr AsnType RecallMode = EnumeratedType("RecallMode", RecallModeNames);
constexpr AsnType EraseReason = EnumeratedType("EraseReason", EraseReasonNames);
// With its own content function the type needs no element rows. The function's signature must stay
// that of the other content decoders to fit this field.
constexpr AsnType StatusResult{.name = "StatusResult", .content = StatusResultContent};

constexpr AsnElement CcbsRequestRESSeqElements[] = {
    {.tags = "\x0A", .label = "Recall mode", .type = &RecallMode},
    {.tags = "\x02", .label = "CCBS reference", .type = &AsnInteger},
};
constexpr AsnType CcbsRequestRESSeq{.name = "CcbsRequestRESSeq", .content = BDecSequenceContent,
                                    .elements = CcbsRequestRESSeqElements};

// Both elements are optional, so an empty sequence fits too. The INTEGER tag 0x02 is none of the
// tags of PartyNumber, so a lone number is not mistaken for a reference.
constexpr AsnElement CcbsInterrogateARGSeqElements[] = {
    {.tags = "\x02", .label = "CCBS reference", .type = &AsnInteger, .optional = true},
    {.label = "Party number of A", .type = &PartyNumber, .optional = true},
};
constexpr AsnType CcbsInterrogateARGSeq{.name = "CcbsInterrogateARGSeq", .content = BDecSequenceContent,
                                        .elements = CcbsInterrogateARGSeqElements};

// The CCBS reference is required all the same after the element test that
// lets the sequence end.
constexpr AsnElement CallInformationElements[] = {
    {.tags = "\x30", .label = "Address of B", .type = &Address},
    {.tags = "\x40\x60", .label = "Q931 info element", .type = &Q931InformationElement, .endTestAfter = true},
    {.tags = "\x02", .label = "CCBS reference", .type = &AsnInteger},
    {.label = "Subaddress of A", .type = &PartySubaddress, .optional = true},
};
// Unlike the argument sequences below that hold a Q.931 element, this one leaves closeByEndTest
// unset and has the end test on the element itself.
constexpr AsnType CallInformation{.name = "CallInformation", .content = BDecSequenceContent,
                                  .elements = CallInformationElements};
// One row describes every member of the list. The list and its members both have tag 0x30, so a
// reply with details nests one SEQUENCE directly in another.
constexpr AsnElement CallDetailsElement[] = {{.tags = "\x30", .label = "Call information", .type = &CallInformation}};
constexpr AsnType CallDetails{.name = "CallDetails", .content = BDecSetOfContent, .elements = CallDetailsElement};

// The details are optional, so a reply may consist of the recall mode alone.
constexpr AsnElement CcbsInterrogateRESSeqElements[] = {
    {.tags = "\x0A", .label = "Recall mode", .type = &RecallMode},
    {.tags = "\x30", .label = "Call details", .type = &CallDetails, .optional = true},
};
constexpr AsnType CcbsInterrogateRESSeq{.name = "CcbsInterrogateRESSeq", .content = BDecSequenceContent,
                                        .elements = CcbsInterrogateRESSeqElements};

// Tag 0x0A occurs twice and position gives it its meaning: 0A 01 01 is "Specified recall" as the
// first element and "T CCBS2 Timeout" as the last. The Q.931 element uses application tag 0, with
// 0x40 and 0x60 as its primitive and constructed forms.
constexpr AsnElement CcbsEraseARGSeqElements[] = {
    {.tags = "\x0A", .label = "Recall mode", .type = &RecallMode},
    {.tags = "\x02", .label = "CCBS reference", .type = &AsnInteger},
    {.tags = "\x30", .label = "Address of B", .type = &Address},
    {.tags = "\x40\x60", .label = "Q931info element", .type = &Q931InformationElement},
    {.tags = "\x0A", .label = "Erase reason", .type = &EraseReason},
};
// The flag is set on the four argument sequences that carry a Q.931 element: erase, remote user
// free, status request and free. Keep it when rows are changed.
constexpr AsnType CcbsEraseARGSeq{.name = "CcbsEraseARGSeq", .content = BDecSequenceContent,
                                  .elements = CcbsEraseARGSeqElements, .closeByEndTest = true};

// The erase argument without its reason: mode, reference, address and Q.931 element, all of them
// required and in this order.
constexpr AsnElement CcbsRemoteUserFreeARGSeqElements[] = {
    {.tags = "\x0A", .label = "Recall mode", .type = &RecallMode},
    {.tags = "\x02", .label = "CCBS reference", .type = &AsnInteger},
    {.tags = "\x30", .label = "Address of B", .type = &Address},
    {.tags = "\x40\x60", .label = "Q931 info element", .type = &Q931InformationElement},
};
constexpr AsnType CcbsRemoteUserFreeARGSeq{.name = "CcbsRemoteUserFreeARGSeq", .content = BDecSequenceContent,
                                           .elements = CcbsRemoteUserFreeARGSeqElements, .closeByEndTest = true};

// No address of B here; the reference is followed directly by the Q.931 element.
constexpr AsnElement CcbsStatusRequestARGSeqElements[] = {
    {.tags = "\x0A", .label = "Recall mode", .type = &RecallMode},
    {.tags = "\x02", .label = "CCBS Reference", .type = &AsnInteger},
    {.tags = "\x40\x60", .label = "Q931 info element", .type = &Q931InformationElement},
};
constexpr AsnType CcbsStatusRequestARGSeq{.name = "CcbsStatusRequestARGSeq", .content = BDecSequenceContent,
                                          .elements = CcbsStatusRequestARGSeqElements, .closeByEndTest = true};

// Same tags and order as for remote user free, but a table of its own, so that the labels can
// differ without touching the other operation.
constexpr AsnElement CcbsFreeARGSeqElements[] = {
    {.tags = "\x0A", .label = "Recall mode", .type = &RecallMode},
    {.tags = "\x02", .label = "CCBS reference0", .type = &AsnInteger},
    {.tags = "\x30", .label = "Address of B", .type = &Address},
    {.tags = "\x40\x60", .label = "Q931 info element", .type = &Q931InformationElement},
};
constexpr AsnType CcbsFreeARGSeq{.name = "CcbsFreeARGSeq", .content = BDecSequenceContent,
                                 .elements = CcbsFreeARGSeqElements, .closeByEndTest = true};

// Shared by three arguments that consist of one INTEGER: call info retain, erase call linkage ID
// and the CCBS request. A changed label shows up in all three.
constexpr AsnElement CallLinkageId[] = {{.tags = "\x02", .label = "Call linkage ID", .type = &AsnInteger}};
// Shared in the same way by the deactivate, call and stop alerting arguments.
constexpr AsnElement CcbsReference[] = {{.tags = "\x02", .label = "CCBS reference", .type = &AsnInteger}};
// The rows for 0x30 carry no label, as the elements inside the sequence have their own.
constexpr AsnElement CcbsRequestRESAlternatives[] = {{.tags = "\x30", .type = &CcbsRequestRESSeq}};
constexpr AsnElement CcbsInterrogateARGAlternatives[] = {{.tags = "\x30", .type = &CcbsInterrogateARGSeq}};
constexpr AsnElement CcbsInterrogateRESAlternatives[] = {{.tags = "\x30", .type = &CcbsInterrogateRESSeq}};
constexpr AsnElement CcbsEraseARGAlternatives[] = {{.tags = "\x30", .type = &CcbsEraseARGSeq}};
constexpr AsnElement CcbsRemoteUserFreeARGAlternatives[] = {{.tags = "\x30", .type = &CcbsRemoteUserFreeARGSeq}};
constexpr AsnElement CcbsStatusRequestARGAlternatives[] = {{.tags = "\x30", .type = &CcbsStatusRequestARGSeq}};
// The BOOLEAN tag is paired with StatusResult and not with the plain boolean type; this is what
// brings in the "Free" or "Busy" wording.
constexpr AsnElement CcbsStatusRequestRESAlternatives[] = {{.tags = "\x01", .label = "Result", .type = &StatusResult}};
constexpr AsnElement CcbsFreeARGAlternatives[] = {{.tags = "\x30", .type = &CcbsFreeARGSeq}};

// Each entry type has its own name even where the rows are shared, so the table below can point to
// a distinct type for each operation.
constexpr AsnType CallInfoRetainARG = ChoiceType("CallInfoRetainARG", CallLinkageId);
constexpr AsnType EraseCallLinkageIdARG = ChoiceType("EraseCallLinkageIdARG", CallLinkageId);
constexpr AsnType CcbsRequestARG = ChoiceType("CcbsRequestARG", CallLinkageId);
constexpr AsnType CcbsRequestRES = ChoiceType("CcbsRequestRES", CcbsRequestRESAlternatives);
constexpr AsnType CcbsDeactivateARG = ChoiceType("CcbsDeactivateARG", CcbsReference);
constexpr AsnType CcbsInterrogateARG = ChoiceType("CcbsInterrogateARG", CcbsInterrogateARGAlternatives);
constexpr AsnType CcbsInterrogateRES = ChoiceType("CcbsInterrogateRES", CcbsInterrogateRESAlternatives);
constexpr AsnType CcbsEraseARG = ChoiceType("CcbsEraseARG", CcbsEraseARGAlternatives);
constexpr AsnType CcbsRemoteUserFreeARG = ChoiceType("CcbsRemoteUserFreeARG", CcbsRemoteUserFreeARGAlternatives);
constexpr AsnType CcbsCallARG = ChoiceType("CcbsCallARG", CcbsReference);
constexpr AsnType CcbsStatusRequestARG = ChoiceType("CcbsStatusRequestARG", CcbsStatusRequestARGAlternatives);
constexpr AsnType CcbsStatusRequestRES = ChoiceType("CcbsStatusRequestRES", CcbsStatusRequestRESAlternatives);
constexpr AsnType CcbsFreeARG = ChoiceType("CcbsFreeARG", CcbsFreeARGAlternatives);
constexpr AsnType CcbsStopAlertingARG = ChoiceType("CcbsStopAlertingARG", CcbsReference);

// The key joins family, operation number and an arc that separates argument from result.
// Operations 2, 4 and 8 have both rows; the others have an argument row and no type for a result.
// The number must match the operation and not the order of the types above: erase call linkage ID,
// for one, is 10.
constexpr OidRow CcbsRowTable[] = {
    {GlobalOperationKey(CCBS_FAMILY, 1, ARGUMENT_ARC), &CallInfoRetainARG},
    {GlobalOperationKey(CCBS_FAMILY, 2, ARGUMENT_ARC), &CcbsRequestARG},
    {GlobalOperationKey(CCBS_FAMILY, 2, RESULT_ARC), &CcbsRequestRES},
    {GlobalOperationKey(CCBS_FAMILY, 3, ARGUMENT_ARC), &CcbsDeactivateARG},
    {GlobalOperationKey(CCBS_FAMILY, 4, ARGUMENT_ARC), &CcbsInterrogateARG},
    {GlobalOperationKey(CCBS_FAMILY, 4, RESULT_ARC), &CcbsInterrogateRES},
    {GlobalOperationKey(CCBS_FAMILY, 5, ARGUMENT_ARC), &CcbsEraseARG},
    {GlobalOperationKey(CCBS_FAMILY, 6, ARGUMENT_ARC), &CcbsRemoteUserFreeARG},
    {GlobalOperationKey(CCBS_FAMILY, 7, ARGUMENT_ARC), &CcbsCallARG},
    {GlobalOperationKey(CCBS_FAMILY, 8, ARGUMENT_ARC), &CcbsStatusRequestARG},
    {GlobalOperationKey(CCBS_FAMILY, 8, RESULT_ARC), &CcbsStatusRequestRES},
    {GlobalOperationKey(CCBS_FAMILY, 9, ARGUMENT_ARC), &CcbsFreeARG},
    {GlobalOperationKey(CCBS_FAMILY, 10, ARGUMENT_ARC), &EraseCallLinkageIdARG},
    {GlobalOperationKey(CCBS_FAMILY, 11, ARGUMENT_ARC), &CcbsStopAlertingARG},
};

}  // namespace

// The span exposes the table outside the unnamed namespace and takes its length from the array, so
// an added row is included without a separate count.
const std::span<const OidRow> CcbsRows = CcbsRowTable;

}  // namespace dchmon
