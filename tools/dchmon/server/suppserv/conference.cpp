// Conference add-on: arguments and results by local operation value.
#include "operation_families.h"

namespace dchmon {
namespace {

// Both elements are INTEGERs, so their position alone tells them apart: 30 06 02 01 05 02 01 01
// gives conference 5 and party 1, while 30 03 02 01 05 gives conference 5 with the party left out.
// Swapping the rows would swap the labels.
constexpr AsnElement BeginConferenceRESSeqElements[] = {
    {.tags = "\x02", .label = "Conference Id", .type = &AsnInteger},
    {.tags = "\x02", .label = "Party Id", .type = &AsnInteger, .optional = true},
};
constexpr AsnType BeginConferenceRESSeq{.name = "BeginConferenceRESSeq", .content = BDecSequenceContent,
                                        .elements = BeginConferenceRESSeqElements};
// Unlike in the begin result, the party is required: 30 03 02 01 05 shows conference 5 and then
// fails, as there is no further tag to read.
constexpr AsnElement SplitConferenceARGSeqElements[] = {
    {.tags = "\x02", .label = "Conference Id", .type = &AsnInteger},
    {.tags = "\x02", .label = "Party Id", .type = &AsnInteger},
};
constexpr AsnType SplitConferenceARGSeq{.name = "SplitConferenceARGSeq", .content = BDecSequenceContent,
                                        .elements = SplitConferenceARGSeqElements};

// A CHOICE over a list of one alternative refuses every other tag, such as the ENUMERATED 0A 01
// 01.
constexpr AsnElement ConferenceSize[] = {{.tags = "\x02", .label = "Conference size", .type = &AsnInteger}};
constexpr AsnElement ConferenceId[] = {{.tags = "\x02", .label = "Conference Id", .type = &AsnInteger}};
// Shared by the add result and four arguments, so a new label here changes the output of five
// types.
constexpr AsnElement PartyId[] = {{.tags = "\x02", .label = "Party Id", .type = &AsnInteger}};
// Without a label the sequence adds no line of its own, and its elements follow the component's
// line directly.
constexpr AsnElement BeginConferenceRESAlternatives[] = {{.tags = "\x30", .type = &BeginConferenceRESSeq}};
constexpr AsnElement SplitConferenceARGAlternatives[] = {{.tags = "\x30", .type = &SplitConferenceARGSeq}};

constexpr AsnType BeginConferenceARG{.name = "BeginConferenceARG", .content = BDecChoiceContent,
                                     .elements = ConferenceSize};
constexpr AsnType BeginConferenceRES{.name = "BeginConferenceRES", .content = BDecChoiceContent,
                                     .elements = BeginConferenceRESAlternatives};
constexpr AsnType AddConferenceARG{.name = "AddConferenceARG", .content = BDecChoiceContent,
                                   .elements = ConferenceId};
constexpr AsnType AddConferenceRES{.name = "AddConferenceRES", .content = BDecChoiceContent, .elements = PartyId};
constexpr AsnType SplitConferenceARG{.name = "SplitConferenceARG", .content = BDecChoiceContent,
                                     .elements = SplitConferenceARGAlternatives};
constexpr AsnType DropConferenceARG{.name = "DropConferenceARG", .content = BDecChoiceContent, .elements = PartyId};
constexpr AsnType IsolateConferenceARG{.name = "IsolateConferenceARG", .content = BDecChoiceContent,
                                       .elements = PartyId};
constexpr AsnType ReattachConferenceARG{.name = "ReattachConferenceARG", .content = BDecChoiceContent,
                                        .elements = PartyId};
constexpr AsnType PartyDisconnectARG{.name = "PartyDisconnectARG", .content = BDecChoiceContent,
                                     .elements = PartyId};

// Operations 40 and 41 alone have result rows, under 140 and 141. A lookup of 142 finds nothing,
// and decoding such a value fails.
constexpr IntRow ConferenceRowTable[] = {
    {40, &BeginConferenceARG},
    {40 + RESULT_KEY_OFFSET, &BeginConferenceRES},
    {41, &AddConferenceARG},
    {41 + RESULT_KEY_OFFSET, &AddConferenceRES},
    {42, &SplitConferenceARG},
    {43, &DropConferenceARG},
    {44, &IsolateConferenceARG},
    {45, &ReattachConferenceARG},
    {46, &PartyDisconnectARG},
};

}  // namespace

// Stands outside the unnamed namespace to match the extern declaration in the header, which gives
// this const object external linkage.
const std::span<const IntRow> ConferenceRows = ConferenceRowTable;

}  // namespace dchmon
