/*
 * Describes, as constant tables, how party numbers and subaddresses are laid out in BER, so that a
 * decoder can walk the octets and label what it finds. Name rows feed the enumerated types,
 * element rows point to those types, and sequence and choice types tie the elements together for
 * the operation tables. Each sequence or choice names the content function that interprets its
 * rows: in a sequence the row order is the order on the wire, while in a choice the tag picks the
 * row.
 */
#include "addressing.h"

namespace dchmon {
namespace {

// Value 5 has no row, so a value is not an index: 6, "Abbreviated number", sits at index 5. Look
// names up by the value field.
constexpr ValueName PublicTypeOfNumberRows[] = {
    {0, "Unknown"}, {1, "International number"}, {2, "National number"}, {3, "Network spec. number"},
    {4, "Subscriber number"}, {6, "Abbreviated number"}};
constexpr ValueName PrivateTypeOfNumberRows[] = {
    {0, "Unknown"}, {1, "Level 2 regional number"}, {2, "Level 1 regional number"}, {3, "PTN specific number"},
    {4, "Local number"}, {6, "Abbreviated number"}};
constexpr ValueName ScreeningIndicatorRows[] = {{0, "User provided no screened"},
                                                {1, "User prov. verif.& passed"},
                                                {2, "User prov. verif.& failed"},
                                                {3, "Network provided"}};

constexpr AsnType PublicTypeOfNumber = EnumeratedType("PublicTypeOfNumber", PublicTypeOfNumberRows);
constexpr AsnType PrivateTypeOfNumber = EnumeratedType("PrivateTypeOfNumber", PrivateTypeOfNumberRows);
constexpr AsnType ScreeningIndicator = EnumeratedType("ScreeningIndicator", ScreeningIndicatorRows);

// Two tags in one string are the primitive and constructed forms of the same type, here 0x12 and
// 0x32 for NumericString. The octets 0A 01 02 12 02 31 32 give "National number" and the digits
// 12.
constexpr AsnElement PublicPartyNumberElements[] = {
    {.tags = "\x0A", .label = "Publ. type of num.", .type = &PublicTypeOfNumber},
    {.tags = "\x12\x32", .label = "Publ. number digits", .type = &AsnText},
};
constexpr AsnType PublicPartyNumber{.name = "PublicPartyNumber", .content = BDecSequenceContent,
                                    .elements = PublicPartyNumberElements};

constexpr AsnElement PrivatePartyNumberElements[] = {
    {.tags = "\x0A", .label = "Priv. type of number", .type = &PrivateTypeOfNumber},
    {.tags = "\x12\x32", .label = "Priv. number digits", .type = &AsnText},
};
constexpr AsnType PrivatePartyNumber{.name = "PrivatePartyNumber", .content = BDecSequenceContent,
                                     .elements = PrivatePartyNumberElements};

// The context tags replace the universal ones, so a public number starts with 0xA1 and not with
// the SEQUENCE tag 0x30. The numbering has gaps: 2, 6 and 7 have no row.
constexpr AsnElement PartyNumberAlternatives[] = {
    {.tags = "\x80\xA0", .label = "Unknown party num.", .type = &AsnText},
    {.tags = "\xA1", .label = "Public party num.", .type = &PublicPartyNumber},
    {.tags = "\x83\xA3", .label = "Data party num.", .type = &AsnText},
    {.tags = "\x84\xA4", .label = "Telex party num.", .type = &AsnText},
    {.tags = "\xA5", .label = "Private party num.", .type = &PrivatePartyNumber},
    {.tags = "\x88\xA8", .label = "Nation. stand. num.", .type = &AsnText},
};

constexpr AsnElement UserSpecifiedSubaddressElements[] = {
    {.tags = "\x04\x24", .label = "Subaddr. Information", .type = &AsnText},
    {.tags = "\x01", .label = "Odd count ind.", .type = &AsnBoolean, .optional = true},
};
constexpr AsnType UserSpecifiedSubaddress{.name = "UserSpecifiedSubaddress", .content = BDecSequenceContent,
                                          .elements = UserSpecifiedSubaddressElements};

constexpr AsnElement PartySubaddressAlternatives[] = {
    {.tags = "\x30", .label = "Userspec. subaddr.", .type = &UserSpecifiedSubaddress},
    {.tags = "\x04\x24", .label = "NSAP subaddress.", .type = &AsnText},
};

// These rows list no tags because a CHOICE has no tag of its own; the tags on the wire are those
// of its alternatives. The addresses can be taken before the definitions below since the header
// declares both types extern.
constexpr AsnElement AddressElements[] = {
    {.label = "Party number", .type = &PartyNumber},
    {.label = "Party subaddress", .type = &PartySubaddress, .optional = true},
};

constexpr AsnElement AddressScreenedElements[] = {
    {.label = "Party number", .type = &PartyNumber},
    {.tags = "\x0A", .label = "Screening indicator", .type = &ScreeningIndicator},
    {.label = "Party subaddress", .type = &PartySubaddress, .optional = true},
};
constexpr AsnType AddressScreened{.name = "AddressScreened", .content = BDecSequenceContent,
                                  .elements = AddressScreenedElements};

constexpr AsnElement PresentedAddressScreenedAlternatives[] = {
    {.tags = "\xA0", .label = "Pres. allow. adr.", .type = &AddressScreened},
    {.tags = "\x81", .label = "Pres. restricted", .type = &AsnNull},
    {.tags = "\x82", .type = &AsnNull, .fixedText = "Number not aviab."},
    {.tags = "\xA3", .label = "Pres. restr. adr.", .type = &AddressScreened},
};

// A CHOICE cannot be tagged implicitly, as its own tag is needed to tell the alternatives apart.
// The outer tag therefore wraps a whole PartyNumber: in A0 04 80 02 31 32, A0 selects the
// presentation and 80 the unknown numbering plan.
constexpr AsnElement ExplicitPartyNumberInner[] = {{.type = &PartyNumber}};
constexpr AsnType ExplicitPartyNumber = ExplicitType(ExplicitPartyNumberInner);

constexpr AsnElement PresentedNumberUnscreenedAlternatives[] = {
    {.tags = "\xA0", .label = "Pres. num. allowed", .type = &ExplicitPartyNumber},
    {.tags = "\x81", .type = &AsnNull, .fixedText = "Pres. restricted"},
    {.tags = "\x82", .type = &AsnNull, .fixedText = "Num. not aviable"},
    {.tags = "\xA3", .label = "Pres. restr. number", .type = &ExplicitPartyNumber},
};

}  // namespace

// A constexpr object at namespace scope would have internal linkage; the earlier extern
// declaration in the header is what makes these types visible to other sources.
constexpr AsnType PartyNumber{.name = "PartyNumber", .content = BDecChoiceContent,
                              .elements = PartyNumberAlternatives};
constexpr AsnType PartySubaddress{.name = "PartySubaddress", .content = BDecChoiceContent,
                                  .elements = PartySubaddressAlternatives};
constexpr AsnType Address{.name = "Address", .content = BDecSequenceContent, .elements = AddressElements};
constexpr AsnType PresentedAddressScreened{.name = "PresentedAddressScreened", .content = BDecChoiceContent,
                                           .elements = PresentedAddressScreenedAlternatives};
constexpr AsnType PresentedNumberUnscreened{.name = "PresentedNumberUnscreened", .content = BDecChoiceContent,
                                            .elements = PresentedNumberUnscreenedAlternatives};

// The spans view the static rows above without copying them, so the rows must keep static storage.
const std::span<const ValueName> PublicTypeOfNumberNames = PublicTypeOfNumberRows;
const std::span<const ValueName> PrivateTypeOfNumberNames = PrivateTypeOfNumberRows;
const std::span<const ValueName> ScreeningIndicatorNames = ScreeningIndicatorRows;

}  // namespace dchmon
