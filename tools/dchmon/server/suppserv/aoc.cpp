// Advice of charge: the charging request and the currency and charging-unit
// advices at set-up (AOC-S), during (AOC-D) and at the end of the call
// (AOC-E), by local operation value.
#include "addressing.h"
#include "error_values.h"
#include "operation_families.h"

namespace dchmon {
namespace {

// Name tables pair each enumerated value with its display text. The values are protocol numbers,
// so a text may be reworded but a number must stay as it is.
constexpr ValueName ChargingCaseNames[] = {
    {0, "Charg. info at call setup"}, {1, "Charging during call"}, {2, "Charg. at the end of call"}};
constexpr ValueName ChargedItemNames[] = {{0, "Basic communication"}, {1, "Call attempt"}, {2, "Call setup"},
                                          {3, "User to user info"},   {4, "Oper. of supl. service"}};
constexpr ValueName TypeOfChargingInfoNames[] = {{0, "Subtotal"}, {1, "Total"}};
// During the call three billing cases are named; the table for the end of the call repeats them
// and adds 3 to 7. Keeping two tables means that a value such as 3 gets a name in AOC-E and has no
// row in AOC-D.
constexpr ValueName AocdBillingIdNames[] = {
    {0, "Normal charging"}, {1, "Reverse charging"}, {2, "Credit card charging"}};
constexpr ValueName AoceBillingIdNames[] = {
    {0, "Normal charging"},          {1, "Reverse charging"},      {2, "Credit card charging"},
    {3, "Call forewarding uncond."}, {4, "Call forewarding busy"}, {5, "Call forewarding no reply"},
    {6, "Call deflection"},          {7, "Call transfer"}};
// The values are powers of ten shifted by three: value n stands for 10^(n-3), so 0 is a
// thousandth, 3 is one and 6 is a thousand.
constexpr ValueName MultiplierNames[] = {{0, "One thousandth"}, {1, "One hundredth"}, {2, "One thenth"},
                                         {3, "One"},            {4, "Ten"},           {5, "Hundred"},
                                         {6, "Thousand"}};
// Unlike the multiplier, the scale is no regular power series: it goes by tens up to 3, ten
// seconds, then jumps to a minute, an hour and a day.
constexpr ValueName ScaleNames[] = {{0, "One hundredth second"}, {1, "One tenth second"}, {2, "One second"},
                                    {3, "Ten seconds"},          {4, "One minute"},       {5, "One hour"},
                                    {6, "Twentyfour hours"}};
constexpr ValueName VolumeUnitNames[] = {{0, "Octet"}, {1, "Segment"}, {2, "Message"}};
constexpr ValueName ChargingTypeNames[] = {{0, "Continous charging"}, {1, "Step function"}};

// These types hold no tag. The element row that refers to one supplies it, which is why
// ChargedItem can be read under the universal tag 0x0A and Multiplier under the context tag 0x82.
constexpr AsnType ChargingCase = EnumeratedType("ChargingCase", ChargingCaseNames);
constexpr AsnType ChargedItem = EnumeratedType("ChargedItem", ChargedItemNames);
constexpr AsnType TypeOfChargingInfo = EnumeratedType("TypeOfChargingInfo", TypeOfChargingInfoNames);
constexpr AsnType AocdBillingId = EnumeratedType("AOCDBillingId", AocdBillingIdNames);
constexpr AsnType AoceBillingId = EnumeratedType("AOCEBillingId", AoceBillingIdNames);
constexpr AsnType Multiplier = EnumeratedType("Multiplier", MultiplierNames);
constexpr AsnType Scale = EnumeratedType("Scale", ScaleNames);
constexpr AsnType VolumeUnit = EnumeratedType("VolumeUnit", VolumeUnitNames);
constexpr AsnType ChargingType = EnumeratedType("ChargingType", ChargingTypeNames);

// The amount is an integer to be scaled by the multiplier that follows, and both are shown as
// separate lines. The octets 81 01 19 82 01 01 mean 25 times one hundredth, that is 0.25 of the
// currency.
constexpr AsnElement AmountElements[] = {
    {.tags = "\x81", .label = "Currency amount", .type = &AsnInteger},
    {.tags = "\x82", .label = "Multiplier", .type = &Multiplier},
};
constexpr AsnType Amount = SequenceType("Amount", AmountElements);
// Same tags as Amount, but 0x82 is now a time scale. Length 3 with scale 4 is three minutes. The
// enclosing element decides which of the two meanings applies.
constexpr AsnElement TimeElements[] = {
    {.tags = "\x81", .label = "Length of time", .type = &AsnInteger},
    {.tags = "\x82", .label = "Scale", .type = &Scale},
};
constexpr AsnType Time = SequenceType("Time", TimeElements);

// A price per time: the amount is charged for each duration time. Time is used twice, told apart
// by the tags 0xA4 and 0xA5, and the granularity may be absent. The currency name accepts both the
// primitive and the constructed string form.
constexpr AsnElement DurationCurrencyElements[] = {
    {.tags = "\x81\xA1", .label = "Duration currency", .type = &AsnText},
    {.tags = "\xA2", .label = "Duration amount", .type = &Amount},
    {.tags = "\x83", .label = "Dur. charg. type", .type = &ChargingType},
    {.tags = "\xA4", .label = "Duration time", .type = &Time},
    {.tags = "\xA5", .label = "Dur. granularity", .type = &Time, .optional = true},
};
constexpr AsnType DurationCurrency = SequenceType("DurationCurrency", DurationCurrencyElements);
// Flat rate and recorded currency have the same layout but separate tables, because the labels
// differ: one is a tariff, the other a sum already recorded.
constexpr AsnElement FlatRateCurrencyElements[] = {
    {.tags = "\x81\xA1", .label = "Flat rate currency", .type = &AsnText},
    {.tags = "\xA2", .label = "Flat rate amount", .type = &Amount},
};
constexpr AsnType FlatRateCurrency = SequenceType("FlatRateCurrency", FlatRateCurrencyElements);
constexpr AsnElement VolumeRateCurrencyElements[] = {
    {.tags = "\x81\xA1", .label = "Vol. rate currency", .type = &AsnText},
    {.tags = "\xA2", .label = "Vol. rate amount", .type = &Amount},
    {.tags = "\x83", .label = "Vol. r. vol. unit", .type = &VolumeUnit},
};
constexpr AsnType VolumeRateCurrency = SequenceType("VolumeRateCurrency", VolumeRateCurrencyElements);
constexpr AsnElement RecordedCurrencyElements[] = {
    {.tags = "\x81\xA1", .label = "Recorded currency", .type = &AsnText},
    {.tags = "\xA2", .label = "Recorded amount", .type = &Amount},
};
constexpr AsnType RecordedCurrency = SequenceType("RecordedCurrency", RecordedCurrencyElements);

// The alternative's tag replaces the SEQUENCE tag of the type behind it, so 0xA1 is followed
// directly by the fields of DurationCurrency.
constexpr AsnElement AocsSpecificCurrencyAlternatives[] = {
    {.tags = "\xA1", .label = "Duration currency", .type = &DurationCurrency},
    {.tags = "\xA2", .label = "Flat rate currency", .type = &FlatRateCurrency},
    {.tags = "\xA3", .label = "Vol. rate currency", .type = &VolumeRateCurrency},
};
constexpr AsnType AocsSpecificCurrency = ChoiceType("AOCSSpecificCurrency", AocsSpecificCurrencyAlternatives);
// The first row accepts every tag of the nested choice, since that choice adds no tag of its own.
// A tag 0xA2 matches here first and then selects the flat rate in AocsSpecificCurrency. An
// alternative added there needs its tag added here as well, or it is not reached.
constexpr AsnElement AocsCurrencyInfoChoiceAlternatives[] = {
    {.tags = "\xA1\xA2\xA3", .label = "Specific currency", .type = &AocsSpecificCurrency},
    {.tags = "\x02", .label = "Special charging code", .type = &AsnInteger},
    {.tags = "\x84", .type = &AsnNull, .fixedText = "Free of charge"},
    {.tags = "\x85", .type = &AsnNull, .fixedText = "C. info not aviable"},
};
constexpr AsnType AocsCurrencyInfoChoice = ChoiceType("AOCSCurrencyInfoChoice", AocsCurrencyInfoChoiceAlternatives);
// The second element is a bare choice, so it has neither tags nor label; the alternatives bring
// their own.
constexpr AsnElement AocsCurrencyInfoElements[] = {
    {.tags = "\x0A", .label = "Charged item", .type = &ChargedItem},
    {.type = &AocsCurrencyInfoChoice},
};
constexpr AsnType AocsCurrencyInfo = SequenceType("AOCSCurrencyInfo", AocsCurrencyInfoElements);
// A list type has a single element row, which describes each member rather than a position. Every
// member here is a SEQUENCE, tag 0x30.
constexpr AsnElement AocsCurrencyInfoListElement[] = {
    {.tags = "\x30", .label = "AOC-S curr. info", .type = &AocsCurrencyInfo}};
constexpr AsnType AocsCurrencyInfoList = SetOfType("AOCSCurrencyInfoList", AocsCurrencyInfoListElement);

// NULL carries no content octets, so its row gives the whole wording as fixedText in place of a
// label for a decoded value.
constexpr AsnElement RecordedUnitsChoiceAlternatives[] = {
    {.tags = "\x02", .label = "Rec. numb. of units", .type = &AsnInteger},
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Rec. units not aviable"},
};
constexpr AsnType RecordedUnitsChoice = ChoiceType("RecordedUnitsChoice", RecordedUnitsChoiceAlternatives);
// Both the count and the type of unit may be an INTEGER with tag 0x02, and position alone
// separates them. 02 01 05 02 01 01 is five units of type 1; 05 00 02 01 01 is no count available,
// type 1. The order of the rows must therefore stay.
constexpr AsnElement RecordedUnitsElements[] = {
    {.type = &RecordedUnitsChoice},
    {.tags = "\x02", .label = "Rec. Type of unit", .type = &AsnInteger, .optional = true},
};
constexpr AsnType RecordedUnits = SequenceType("RecordedUnits", RecordedUnitsElements);
constexpr AsnElement RecordedUnitsListElement[] = {{.tags = "\x30", .label = "Recorded units", .type = &RecordedUnits}};
constexpr AsnType RecordedUnitsList = SetOfType("RecordedUnitsList", RecordedUnitsListElement);

// An interim charge says whether it is a subtotal or a total, so the billing id moves up to tag
// 0x83. The charging-unit form keeps the same tags and swaps the currency for a list of units.
constexpr AsnElement AocdSpecificCurrencyElements[] = {
    {.tags = "\xA1", .label = "Recorded currency", .type = &RecordedCurrency},
    {.tags = "\x82", .label = "Type of charg. info", .type = &TypeOfChargingInfo},
    {.tags = "\x83", .label = "Billing Id", .type = &AocdBillingId, .optional = true},
};
constexpr AsnType AocdSpecificCurrency = SequenceType("AOCDSpecificCurrency", AocdSpecificCurrencyElements);
constexpr AsnElement AocdSpecificChargingUnitsElements[] = {
    {.tags = "\xA1", .label = "Recorded units list", .type = &RecordedUnitsList},
    {.tags = "\x82", .label = "Type of charg. info", .type = &TypeOfChargingInfo},
    {.tags = "\x83", .label = "Billing Id", .type = &AocdBillingId, .optional = true},
};
constexpr AsnType AocdSpecificChargingUnits =
    SequenceType("AOCDSpecificChargingUnits", AocdSpecificChargingUnitsElements);
// At the end of the call there is no subtotal or total field, and the billing id takes tag 0x82.
// The octets 82 01 01 thus mean "Reverse charging" here but "Total" in the AOC-D sequence, so the
// element tables cannot be shared.
constexpr AsnElement AoceSpecificCurrencyElements[] = {
    {.tags = "\xA1", .label = "Recorded currency", .type = &RecordedCurrency},
    {.tags = "\x82", .label = "Billing Id", .type = &AoceBillingId, .optional = true},
};
constexpr AsnType AoceSpecificCurrency = SequenceType("AOCESpecificCurrency", AoceSpecificCurrencyElements);
constexpr AsnElement AoceSpecificChargingUnitsElements[] = {
    {.tags = "\xA1", .label = "Recorded units list", .type = &RecordedUnitsList},
    {.tags = "\x82", .label = "Billing Id", .type = &AoceBillingId, .optional = true},
};
constexpr AsnType AoceSpecificChargingUnits =
    SequenceType("AOCESpecificChargingUnits", AoceSpecificChargingUnitsElements);

// Either a SEQUENCE with the details or a NULL under context tag 1. This choice is not wrapped in
// anything, so both tags show through to the argument's choice further down.
constexpr AsnElement AocdCurrencyInfoAlternatives[] = {
    {.tags = "\x30", .label = "Specific currency", .type = &AocdSpecificCurrency},
    {.tags = "\x81", .type = &AsnNull, .fixedText = "Free of charge"},
};
constexpr AsnType AocdCurrencyInfo = ChoiceType("AOCDCurrencyInfo", AocdCurrencyInfoAlternatives);
constexpr AsnElement AocdChargingUnitInfoAlternatives[] = {
    {.tags = "\x30", .label = "Spec. charg. units", .type = &AocdSpecificChargingUnits},
    {.tags = "\x81", .type = &AsnNull, .fixedText = "Free of charge"},
};
constexpr AsnType AocdChargingUnitInfo = ChoiceType("AOCDChargingUnitInfo", AocdChargingUnitInfoAlternatives);
// The same two tags as in AOC-D, but this choice becomes the first element of a SEQUENCE that may
// also hold a charging association.
constexpr AsnElement AoceCurrencyInfoChoiceAlternatives[] = {
    {.tags = "\x30", .label = "Specific currency", .type = &AoceSpecificCurrency},
    {.tags = "\x81", .type = &AsnNull, .fixedText = "Free of charge"},
};
constexpr AsnType AoceCurrencyInfoChoice = ChoiceType("AOCECurrencyInfoChoice", AoceCurrencyInfoChoiceAlternatives);
constexpr AsnElement AoceChargingUnitInfoChoiceAlternatives[] = {
    {.tags = "\x30", .label = "Spec. charg. units", .type = &AoceSpecificChargingUnits},
    {.tags = "\x81", .type = &AsnNull, .fixedText = "Free of charge"},
};
constexpr AsnType AoceChargingUnitInfoChoice =
    ChoiceType("AOCEChargingUnitInfoChoice", AoceChargingUnitInfoChoiceAlternatives);

// The charged number's line comes after the inner tag and length.
constexpr AsnElement ChargedNumberInner[] = {{.type = &PartyNumber}};
// The zero repeats the default inner tag and is passed just to reach the third parameter, the text
// for the type's own line.
constexpr AsnType ChargedNumber = ExplicitType(ChargedNumberInner, 0, "Charge number");
// The number is a CHOICE, so its context tag 0 is explicit and wraps it; the identifier is a plain
// INTEGER. The row for 0xA0 has no label since ChargedNumber brings its own line.
constexpr AsnElement ChargingAssociationAlternatives[] = {
    {.tags = "\xA0", .type = &ChargedNumber},
    {.tags = "\x02", .label = "Charge identifier", .type = &AsnInteger},
};
constexpr AsnType ChargingAssociation = ChoiceType("ChargingAssociation", ChargingAssociationAlternatives);
// The tags of the optional association repeat those of the ChargingAssociation alternatives, and
// the two lists must agree. They differ from 0x30 and 0x81 of the choice before it, so the next
// tag shows which element is present.
constexpr AsnElement AoceCurrencyInfoElements[] = {
    {.type = &AoceCurrencyInfoChoice},
    {.tags = "\xA0\x02", .label = "Charging assoc.", .type = &ChargingAssociation, .optional = true},
};
constexpr AsnType AoceCurrencyInfo = SequenceType("AOCECurrencyInfo", AoceCurrencyInfoElements);
constexpr AsnElement AoceChargingUnitInfoElements[] = {
    {.type = &AoceChargingUnitInfoChoice},
    {.tags = "\xA0\x02", .label = "Charging assoc.", .type = &ChargingAssociation, .optional = true},
};
constexpr AsnType AoceChargingUnitInfo = SequenceType("AOCEChargingUnitInfo", AoceChargingUnitInfoElements);

// The AOC-S currency list comes under the SET tag.
constexpr AsnElement ChargingRequestRESChoiceAlternatives[] = {
    {.tags = "\x31", .label = "AOC-S curr. i. list", .type = &AocsCurrencyInfoList},
    {.tags = "\x02", .label = "AOC-S sp. arr. info", .type = &AsnInteger},
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Charging info follows"},
};
constexpr AsnType ChargingRequestRESChoice = ChoiceType("ChargingRequestRESChoice", ChargingRequestRESChoiceAlternatives);
// The list itself has tag 0x31 and its members 0x30, the same nesting as in the result of the
// charging request. NULL means that no charge is available, as in the other advice arguments.
constexpr AsnElement AocsCurrencyChoiceAlternatives[] = {
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Charge not aviable"},
    {.tags = "\x31", .label = "AOC-S curr. i. list", .type = &AocsCurrencyInfoList},
};
constexpr AsnType AocsCurrencyChoice = ChoiceType("AOCSCurrencyChoice", AocsCurrencyChoiceAlternatives);
constexpr AsnElement AocsSpecialArrayChoiceAlternatives[] = {
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Charge not aviable"},
    {.tags = "\x02", .label = "Spec. array info", .type = &AsnInteger},
};
constexpr AsnType AocsSpecialArrayChoice = ChoiceType("AOCSSpecialArrayChoice", AocsSpecialArrayChoiceAlternatives);
// AocdCurrencyInfo is a choice without a tag, so the row must accept both of its tags: 0x30 for
// the details and 0x81 for a free call. With 0x30 alone, a free call would match no row.
constexpr AsnElement AocdCurrencyChoiceAlternatives[] = {
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Charge not aviable"},
    {.tags = "\x30\x81", .label = "AOC-D curr. info", .type = &AocdCurrencyInfo},
};
constexpr AsnType AocdCurrencyChoice = ChoiceType("AOCDCurrencyChoice", AocdCurrencyChoiceAlternatives);
constexpr AsnElement AocdChargingUnitChoiceAlternatives[] = {
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Charge not aviable"},
    {.tags = "\x30\x81", .label = "AOC-D ch. unit info", .type = &AocdChargingUnitInfo},
};
constexpr AsnType AocdChargingUnitChoice = ChoiceType("AOCDChargingUnitChoice", AocdChargingUnitChoiceAlternatives);
// Here 0x30 is enough, as the AOC-E information is a SEQUENCE around its choice. A detailed charge
// starts with two 0x30 tags, the outer one for AoceCurrencyInfo and the inner one for
// AoceSpecificCurrency; in a free call 0x81 comes inside the outer one.
constexpr AsnElement AoceCurrencyChoiceAlternatives[] = {
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Charge not aviable"},
    {.tags = "\x30", .label = "AOC-E curr. info", .type = &AoceCurrencyInfo},
};
constexpr AsnType AoceCurrencyChoice = ChoiceType("AOCECurrencyChoice", AoceCurrencyChoiceAlternatives);
constexpr AsnElement AoceChargingUnitChoiceAlternatives[] = {
    {.tags = "\x05", .type = &AsnNull, .fixedText = "Charge not aviable"},
    {.tags = "\x30", .label = "AOC-E ch. unit inf.", .type = &AoceChargingUnitInfo},
};
constexpr AsnType AoceChargingUnitChoice = ChoiceType("AOCEChargingUnitChoice", AoceChargingUnitChoiceAlternatives);

// Each argument, result or error is wrapped as a choice of one row, so that the row table below
// points to the same kind of type throughout. Where the row has no tags, the real decision is left
// to the choice it points to.
constexpr AsnElement ChargingRequestARGAlternative[] = {
    {.tags = "\x0A", .label = "Charging case", .type = &ChargingCase}};
constexpr AsnElement ChargingRequestRESAlternative[] = {{.type = &ChargingRequestRESChoice}};
// The error is read as an enumerated value, with its names coming from the shared ErrorValue type
// and not from a table of this family.
constexpr AsnElement ChargingRequestERRAlternative[] = {{.tags = "\x0A", .label = "Errmsg:", .type = &ErrorValue}};
constexpr AsnElement AocsCurrencyARGAlternative[] = {{.type = &AocsCurrencyChoice}};
constexpr AsnElement AocsSpecialArrayARGAlternative[] = {{.type = &AocsSpecialArrayChoice}};
constexpr AsnElement AocdCurrencyARGAlternative[] = {{.type = &AocdCurrencyChoice}};
constexpr AsnElement AocdChargingUnitARGAlternative[] = {{.type = &AocdChargingUnitChoice}};
constexpr AsnElement AoceCurrencyARGAlternative[] = {{.type = &AoceCurrencyChoice}};
constexpr AsnElement AoceChargingUnitARGAlternative[] = {{.type = &AoceChargingUnitChoice}};

// These are the entry types that the row table refers to; the types above are reached through
// them.
constexpr AsnType ChargingRequestARG = ChoiceType("ChargingRequestARG", ChargingRequestARGAlternative);
constexpr AsnType ChargingRequestRES = ChoiceType("ChargingRequestRES", ChargingRequestRESAlternative);
constexpr AsnType ChargingRequestERR = ChoiceType("ChargingRequestERR", ChargingRequestERRAlternative);
constexpr AsnType AocsCurrencyARG = ChoiceType("AOCSCurrencyARG", AocsCurrencyARGAlternative);
constexpr AsnType AocsSpecialArrayARG = ChoiceType("AOCSSpecialArrayARG", AocsSpecialArrayARGAlternative);
constexpr AsnType AocdCurrencyARG = ChoiceType("AOCDCurrencyARG", AocdCurrencyARGAlternative);
constexpr AsnType AocdChargingUnitARG = ChoiceType("AOCDChargingUnitARG", AocdChargingUnitARGAlternative);
constexpr AsnType AoceCurrencyARG = ChoiceType("AOCECurrencyARG", AoceCurrencyARGAlternative);
constexpr AsnType AoceChargingUnitARG = ChoiceType("AOCEChargingUnitARG", AoceChargingUnitARGAlternative);

// The error rows 203 to 205 of this family are the error-value rows.
constexpr IntRow AocRowTable[] = {
    {30, &ChargingRequestARG},
    {30 + RESULT_KEY_OFFSET, &ChargingRequestRES},
    {30 + ERROR_KEY_OFFSET, &ChargingRequestERR},
    {31, &AocsCurrencyARG},
    {32, &AocsSpecialArrayARG},
    {33, &AocdCurrencyARG},
    {34, &AocdChargingUnitARG},
    {35, &AoceCurrencyARG},
    {36, &AoceChargingUnitARG},
};

}  // namespace

// Operation 30 has three rows, the offsets keeping its result and error keys apart from the
// argument key. Operations 31 to 36 have an argument row alone, so the table gives no type for a
// result or error of theirs. The span carries the row count with it, so a new row needs no other
// change here.
const std::span<const IntRow> AocRows = AocRowTable;

}  // namespace dchmon
