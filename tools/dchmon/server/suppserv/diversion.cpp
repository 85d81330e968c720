// Diversion: arguments and results by local operation value.
#include "addressing.h"
#include "operation_families.h"
#include "q931_ie_content.h"

namespace dchmon {
namespace {

// Procedures count from CFU at 0, whereas diversion reasons have Unknown at 0 and CFU at 1. CFB is
// thus 1 here and 2 there, and neither table can stand in for the other.
constexpr ValueName ProcedureNames[] = {{0, "CFU"}, {1, "CFB"}, {2, "CFNR"}};
// The values jump from 5 to 32. One without a row is shown as its number: 0A 01 05 gives "Basic
// service: 5" and 0A 01 27 gives 39, just past the last name.
constexpr ValueName BasicServiceNames[] = {
    {0, "All services"},          {1, "Speech"},          {2, "Unrestricted dig. info"},
    {3, "Audio 3k1Hz"},           {4, "Unres. d.info w. ton&ann."}, {32, "Telephony 3k1Hz"},
    {33, "Telex"},                {34, "Telefax Group 4 Class 1"},  {35, "Videotex syntax based"},
    {36, "Video telephony"},      {37, "Telefax group 2 & 3"},      {38, "Telephony 7kHz"},
};
constexpr ValueName DiversionReasonNames[] = {{0, "Unknown"},     {1, "CFU"},         {2, "CFB"},
                                              {3, "CFNR"},        {4, "CD alerting"}, {5, "CD Immediate"}};
constexpr ValueName SubscriptionOptionNames[] = {
    {0, "No notification"}, {1, "Not. withou. div. to num."}, {2, "Not. with div. to num."}};

constexpr AsnType Procedure = EnumeratedType("Procedure", ProcedureNames);
constexpr AsnType BasicService = EnumeratedType("BasicService", BasicServiceNames);
constexpr AsnType DiversionReason = EnumeratedType("DiversionReason", DiversionReasonNames);
constexpr AsnType SubscriptionOption = EnumeratedType("SubscriptionOption", SubscriptionOptionNames);

// The number lists no tags here because PartyNumber is itself a choice among several. 80 01 35
// takes the first alternative and 05 00 the second, which has no contents to show beyond its
// label.
constexpr AsnElement ServedUserNrAlternatives[] = {
    {.label = "Individual number", .type = &PartyNumber},
    {.tags = "\x05", .label = "Activ. divertion", .type = &AsnNull},
};
// Sequences holding this choice give the element no tags either, as the choice picks its
// alternative by the value's own tag. With 02 01 01 in its place the decoding ends.
constexpr AsnType ServedUserNr = ChoiceType("ServedUserNr", ServedUserNrAlternatives);

// Every tag is an element here: the party number's decoder refuses a tag
// of no numbering plan.
constexpr AsnElement ServedUserNumberListElement[] = {{.label = "Party number", .type = &PartyNumber}};
// Written out field by field to set everyTagAnElement. A member 02 01 01 therefore gets its "Party
// number" line before PartyNumber refuses it, whereas IntResultList refuses a wrong member before
// any line is added.
constexpr AsnType ServedUserNumberList{.name = "ServedUserNumberList", .content = BDecSetOfContent,
                                       .elements = ServedUserNumberListElement, .everyTagAnElement = true};

// The basic service precedes the procedure here, the reverse of the argument sequences below. Both
// are ENUMERATED, so the order decides: 0A 01 01 0A 01 00 reads as Speech and CFU, but with the
// rows swapped it would read as CFB and All services.
constexpr AsnElement IntResultElements[] = {
    {.label = "Served user num.", .type = &ServedUserNr},
    {.tags = "\x0A", .label = "Basic service", .type = &BasicService},
    {.tags = "\x0A", .label = "Procedure", .type = &Procedure},
    {.tags = "\x30", .label = "Forwarded to addr.", .type = &Address},
};
constexpr AsnType IntResult = SequenceType("IntResult", IntResultElements);
// Members must carry the SEQUENCE tag, and a set holding 02 01 01 ends the decoding. An empty set
// is accepted and shows no "Int. result" line.
constexpr AsnElement IntResultListElement[] = {{.tags = "\x30", .label = "Int. result", .type = &IntResult}};
constexpr AsnType IntResultList = SetOfType("IntResultList", IntResultListElement);

// Explicitly tagged elements.
constexpr AsnElement PresentedAddressScreenedInner[] = {{.type = &PresentedAddressScreened}};
// The outer tag, such as A0, is matched by the sequence that holds the element; this type then
// decodes the complete value inside. It names no inner tag, as the inner type accepts more than
// one: A0 02 81 00 holds the alternative 81.
constexpr AsnType ExplicitPresentedAddressScreened = ExplicitType(PresentedAddressScreenedInner);
constexpr AsnElement PresentedNumberUnscreenedInner[] = {{.type = &PresentedNumberUnscreened}};
constexpr AsnType ExplicitPresentedNumberUnscreened = ExplicitType(PresentedNumberUnscreenedInner);
constexpr AsnElement PartySubaddressInner[] = {{.type = &PartySubaddress}};
constexpr AsnType ExplicitPartySubaddress = ExplicitType(PartySubaddressInner);
constexpr AsnElement DiversionReasonInner[] = {{.type = &DiversionReason}};
// An enumerated value has one possible tag, so the inner tag is given as 0x0A. A3 03 0A 01 06
// decodes and shows 6, while A3 03 02 01 06 is refused after the label has been written.
constexpr AsnType ExplicitDiversionReason = ExplicitType(DiversionReasonInner, 0x0A);
constexpr AsnElement SubscriptionOptionInner[] = {{.type = &SubscriptionOption}};
constexpr AsnType ExplicitSubscriptionOption = ExplicitType(SubscriptionOptionInner, 0x0A);

// Procedure and basic service share the tag 0A and are told apart by order alone, so these rows
// must stay in this sequence.
constexpr AsnElement ActivationDiversionARGSeqElements[] = {
    {.tags = "\x0A", .label = "Procedure", .type = &Procedure},
    {.tags = "\x0A", .label = "Basic service", .type = &BasicService},
    {.tags = "\x30", .label = "Forwarded to add.", .type = &Address},
    {.label = "Served user number", .type = &ServedUserNr},
};
// The activation's elements without the address to forward to.
constexpr AsnElement DeactivationDiversionARGSeqElements[] = {
    {.tags = "\x0A", .label = "Procedure", .type = &Procedure},
    {.tags = "\x0A", .label = "Basic service", .type = &BasicService},
    {.label = "Served user number", .type = &ServedUserNr},
};
// Matches the deactivation argument except for the label "Served user num.", which appears in the
// output. Merging the two lists would change the lines of one operation.
constexpr AsnElement DeactivationStatusNotificationDivARGSeqElements[] = {
    {.tags = "\x0A", .label = "Procedure", .type = &Procedure},
    {.tags = "\x0A", .label = "Basic service", .type = &BasicService},
    {.label = "Served user num.", .type = &ServedUserNr},
};
// Leaving out the basic service is recognised by the next tag: in 30 05 0A 01 01 05 00 the 05
// after procedure CFB is not 0A, so the decoder moves on to the served user.
constexpr AsnElement InterrogationDiversionARGSeqElements[] = {
    {.tags = "\x0A", .label = "Procedure", .type = &Procedure},
    {.tags = "\x0A", .label = "Basic service", .type = &BasicService, .optional = true},
    {.label = "Served user num.", .type = &ServedUserNr},
};
// Two of the optional numbers have the same type, so the context tags A1 and A2 are what separates
// the originally called number from the last diverting one. Tags 40 and 60 are the primitive and
// constructed forms of one application tag, and both are accepted for the user information.
constexpr AsnElement DiversionInformationARGSeqElements[] = {
    {.tags = "\x0A", .label = "Diversion reason", .type = &DiversionReason},
    {.tags = "\x0A", .label = "Basic service", .type = &BasicService},
    {.label = "Served user subadd.", .type = &PartySubaddress, .optional = true},
    {.tags = "\xA0", .label = "Calling address", .type = &ExplicitPresentedAddressScreened, .optional = true},
    {.tags = "\xA1", .label = "Orig. called number", .type = &ExplicitPresentedNumberUnscreened, .optional = true},
    {.tags = "\xA2", .label = "Last divering num.", .type = &ExplicitPresentedNumberUnscreened, .optional = true},
    {.tags = "\xA3", .label = "Last divert. reason", .type = &ExplicitDiversionReason, .optional = true},
    {.tags = "\x40\x60", .label = "User info", .type = &Q931InformationElement, .optional = true},
};
// A deflection may leave out the presentation flag, and then no line is shown for it. 01 01 00
// shows False.
constexpr AsnElement CallDeflectionARGSeqElements[] = {
    {.tags = "\x30", .label = "Deflection addr.", .type = &Address},
    {.tags = "\x01", .label = "Pres. allowed", .type = &AsnBoolean, .optional = true},
};
// The first five elements are required, including the Q.931 element and the last rerouting number.
// A value that stops after 40 00 shows those lines and then fails because no tag is left for A1.
constexpr AsnElement CallReroutingARGSeqElements[] = {
    {.tags = "\x0A", .label = "Rerouting reason", .type = &DiversionReason},
    {.tags = "\x30", .label = "Called address", .type = &Address},
    {.tags = "\x02", .label = "Rerouting counter", .type = &AsnInteger},
    {.tags = "\x40\x60", .label = "Q931 info element", .type = &Q931InformationElement},
    {.tags = "\xA1", .label = "Last rerouting num.", .type = &ExplicitPresentedNumberUnscreened},
    {.tags = "\xA2", .label = "Subscript. option", .type = &ExplicitSubscriptionOption, .optional = true},
    {.tags = "\xA3", .label = "Call. party subaddr.", .type = &ExplicitPartySubaddress, .optional = true},
};
// Two ENUMERATED elements in a row with different name tables: 0A 01 04 0A 01 00 is reason 4, CD
// alerting, and subscription 0, No notification. Reordering them would still decode but show wrong
// names.
constexpr AsnElement DivertingLegInformation1ARGSeqElements[] = {
    {.tags = "\x0A", .label = "Diversion reason", .type = &DiversionReason},
    {.tags = "\x0A", .label = "Subscription reason", .type = &SubscriptionOption},
    {.label = "Diverted to number", .type = &PresentedNumberUnscreened, .optional = true},
};
// Either number may be missing, and the tags A1 and A2 keep a lone one from being taken for the
// other.
constexpr AsnElement DivertingLegInformation2ARGSeqElements[] = {
    {.tags = "\x02", .label = "Diversion counter", .type = &AsnInteger},
    {.tags = "\x0A", .label = "Diversion reason", .type = &DiversionReason},
    {.tags = "\xA1", .label = "Diverting number", .type = &ExplicitPresentedNumberUnscreened, .optional = true},
    {.tags = "\xA2", .label = "Orig. called num.", .type = &ExplicitPresentedNumberUnscreened, .optional = true},
};

constexpr AsnType ActivationDiversionARGSeq = SequenceType("ActivationDiversionARGSeq", ActivationDiversionARGSeqElements);
constexpr AsnType DeactivationDiversionARGSeq =
    SequenceType("DeactivationDiversionARGSeq", DeactivationDiversionARGSeqElements);
constexpr AsnType DeactivationStatusNotificationDivARGSeq =
    SequenceType("DeactivationStatusNotificationDivARGSeq", DeactivationStatusNotificationDivARGSeqElements);
constexpr AsnType InterrogationDiversionARGSeq =
    SequenceType("InterrogationDiversionARGSeq", InterrogationDiversionARGSeqElements);
constexpr AsnType DiversionInformationARGSeq =
    SequenceType("DiversionInformationARGSeq", DiversionInformationARGSeqElements);
constexpr AsnType CallDeflectionARGSeq = SequenceType("CallDeflectionARGSeq", CallDeflectionARGSeqElements);
constexpr AsnType CallReroutingARGSeq = SequenceType("CallReroutingARGSeq", CallReroutingARGSeqElements);
constexpr AsnType DivertingLegInformation1ARGSeq =
    SequenceType("DivertingLegInformation1ARGSeq", DivertingLegInformation1ARGSeqElements);
constexpr AsnType DivertingLegInformation2ARGSeq =
    SequenceType("DivertingLegInformation2ARGSeq", DivertingLegInformation2ARGSeqElements);

// These one-element lists let each argument type be a CHOICE that checks the outer tag first. They
// mostly have no label, so the sequence's elements come right after the component's line.
constexpr AsnElement ActivationDiversionAlternative[] = {{.tags = "\x30", .type = &ActivationDiversionARGSeq}};
constexpr AsnElement DeactivationDiversionAlternative[] = {{.tags = "\x30", .type = &DeactivationDiversionARGSeq}};
constexpr AsnElement DeactivationStatusNotificationAlternative[] = {
    {.tags = "\x30", .type = &DeactivationStatusNotificationDivARGSeq}};
constexpr AsnElement InterrogationDiversionAlternative[] = {{.tags = "\x30", .type = &InterrogationDiversionARGSeq}};
// Has a label, unlike the list of served user numbers: an empty set 31 00 shows "Int. result
// list:" here but adds no line there.
constexpr AsnElement InterrogationDiversionResultAlternative[] = {
    {.tags = "\x31", .label = "Int. result list", .type = &IntResultList}};
constexpr AsnElement ServedUserNumbersAlternative[] = {{.tags = "\x31", .type = &ServedUserNumberList}};
constexpr AsnElement DiversionInformationAlternative[] = {{.tags = "\x30", .type = &DiversionInformationARGSeq}};
constexpr AsnElement CallDeflectionAlternative[] = {{.tags = "\x30", .type = &CallDeflectionARGSeq}};
constexpr AsnElement CallReroutingAlternative[] = {{.tags = "\x30", .type = &CallReroutingARGSeq}};
constexpr AsnElement DivertingLegInformation1Alternative[] = {{.tags = "\x30", .type = &DivertingLegInformation1ARGSeq}};
constexpr AsnElement DivertingLegInformation2Alternative[] = {{.tags = "\x30", .type = &DivertingLegInformation2ARGSeq}};
// The argument is a bare BOOLEAN and not a sequence: 01 01 00 is the complete value and shows
// False.
constexpr AsnElement DivertingLegInformation3Alternative[] = {
    {.tags = "\x01", .label = "Pres. allowed ind.", .type = &AsnBoolean}};

// The status notifications carry the same elements as the requests.
constexpr AsnType ActivationDiversionARG = ChoiceType("ActivationDiversionARG", ActivationDiversionAlternative);
constexpr AsnType DeactivationDiversionARG = ChoiceType("DeactivationDiversionARG", DeactivationDiversionAlternative);
// Uses the activation's own list, so a change to those elements alters operations 7 and 9
// together.
constexpr AsnType ActivationStatusNotificationDivARG =
    ChoiceType("ActivationStatusNotificationDivARG", ActivationDiversionAlternative);
// Needs its own list, as its served user label differs from the deactivation's.
constexpr AsnType DeactivationStatusNotificationDivARG =
    ChoiceType("DeactivationStatusNotificationDivARG", DeactivationStatusNotificationAlternative);
constexpr AsnType InterrogationDiversionARG = ChoiceType("InterrogationDiversionARG", InterrogationDiversionAlternative);
constexpr AsnType InterrogationDiversionRES =
    ChoiceType("InterrogationDiversionRES", InterrogationDiversionResultAlternative);
constexpr AsnType InterrogateServedUserNumbersRES =
    ChoiceType("InterrogateServedUserNumbersRES", ServedUserNumbersAlternative);
constexpr AsnType DiversionInformationARG = ChoiceType("DiversionInformationARG", DiversionInformationAlternative);
constexpr AsnType CallDeflectionARG = ChoiceType("CallDeflectionARG", CallDeflectionAlternative);
constexpr AsnType CallReroutingARG = ChoiceType("CallReroutingARG", CallReroutingAlternative);
constexpr AsnType DivertingLegInformation1ARG =
    ChoiceType("DivertingLegInformation1ARG", DivertingLegInformation1Alternative);
constexpr AsnType DivertingLegInformation2ARG =
    ChoiceType("DivertingLegInformation2ARG", DivertingLegInformation2Alternative);
constexpr AsnType DivertingLegInformation3ARG =
    ChoiceType("DivertingLegInformation3ARG", DivertingLegInformation3Alternative);

// The keys do not follow the numbering in the names: leg 1 is operation 18, leg 2 is 15 and leg 3
// is 19. Operation 11 has an argument and, under 111, a result. Operation 17 has just a result
// row, under 117, so decoding an argument for it fails.
constexpr IntRow DiversionRowTable[] = {
    {7, &ActivationDiversionARG},
    {8, &DeactivationDiversionARG},
    {9, &ActivationStatusNotificationDivARG},
    {10, &DeactivationStatusNotificationDivARG},
    {11, &InterrogationDiversionARG},
    {11 + RESULT_KEY_OFFSET, &InterrogationDiversionRES},
    {12, &DiversionInformationARG},
    {13, &CallDeflectionARG},
    {14, &CallReroutingARG},
    {15, &DivertingLegInformation2ARG},
    {17 + RESULT_KEY_OFFSET, &InterrogateServedUserNumbersRES},
    {18, &DivertingLegInformation1ARG},
    {19, &DivertingLegInformation3ARG},
};

}  // namespace

// A view of the table above, which has static storage and so stays valid for the whole run.
const std::span<const IntRow> DiversionRows = DiversionRowTable;

}  // namespace dchmon
