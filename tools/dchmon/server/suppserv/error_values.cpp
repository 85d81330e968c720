/*
 * Decodes the error code of a Return-error component and shows it by name. A local code, INTEGER
 * or ENUMERATED, is looked up in LocalErrorRows and a global one in GlobalErrorRows; a code
 * without a name stays on the line as its number or octets. The row tables lead each error key to
 * the one type ErrorValue, whose content decoder forwards to BDecErrorValueContent, so a change
 * there reaches all the operations listed.
 */
#include "error_values.h"

#include "ber/content_decoders.h"
#include "ber/decode_abort.h"
#include "ber/fac_lines.h"
#include "ber/scratch_pool.h"
#include "operation_families.h"

namespace dchmon {
namespace {

using namespace std::string_view_literals;

constexpr int CODE_ERROR_VALUE_TAG = -110;

// The rows are not sorted, as 46 and 48 stand before 26, so a search must not rely on ascending
// values.
constexpr ValueName LocalErrorRows[] = {
    {0, "Not subscribed"},            {3, "Not aviable"},
    {4, "Not implemented"},           {6, "Invalid served user num."},
    {7, "Invalid call state"},        {8, "Basic service n. provided"},
    {9, "Not incoming call"},         {10, "Sup.ser.interac. n.allow."},
    {11, "Resource unaviable"},       {12, "Invalid diverted to num."},
    {14, "Special service number"},   {15, "Div. to served user num."},
    {23, "Incoming call accepted"},   {24, "Number of div. exeeded"},
    {46, "Not activated"},            {48, "Request already accepted"},
    {26, "No charging info aviable"}, {28, "Ill conference ID"},
    {29, "Ill party ID"},             {30, "Num. of parties exeeded"},
    {31, "Not active"},               {32, "Not allowed"},
};

// The sv suffix keeps the full length. As a plain C string each key would end at its second octet,
// which is zero.
constexpr OidName GlobalErrorRows[] = {
    {"\x04\x00\x82\x67\x01\x14"sv, "Invalid Call Link. Id"},
    {"\x04\x00\x82\x67\x01\x15"sv, "Invalid CCBS reference"},
    {"\x04\x00\x82\x67\x01\x16"sv, "Long term denial"},
    {"\x04\x00\x82\x67\x01\x17"sv, "Short term denial"},
    {"\x04\x00\x82\x67\x01\x18"sv, "CCBS is already activated"},
    {"\x04\x00\x82\x67\x01\x19"sv, "Already accepted"},
    {"\x04\x00\x82\x67\x01\x1A"sv, "Outgoing CCBS queue full"},
    {"\x04\x00\x82\x67\x01\x1B"sv, "Call fail. reason n. busy"},
    {"\x04\x00\x82\x67\x01\x1C"sv, "Not ready for call"},
    {"\x04\x00\x82\x71\x01\x15"sv, "Link Id n. assign. by net"},
};

// Drops the type argument that a content decoder receives, as the decoding does not depend on it.
void ErrorValueContent(BerBuf& buffer, const AsnType&, BerTag tag, BerLen length, void* value,
                       std::uint32_t& counter) {
  BDecErrorValueContent(buffer, tag, length, value, counter);
}

// The keys are 200 plus the operation value, so 207 belongs to operation 7.
constexpr IntRow ErrorIntRowTable[] = {
    {203, &ErrorValue}, {204, &ErrorValue}, {205, &ErrorValue}, {206, &ErrorValue}, {207, &ErrorValue},
    {208, &ErrorValue}, {211, &ErrorValue}, {213, &ErrorValue}, {214, &ErrorValue}, {217, &ErrorValue},
    {240, &ErrorValue}, {241, &ErrorValue}, {242, &ErrorValue}, {243, &ErrorValue}, {244, &ErrorValue},
    {245, &ErrorValue}, {246, &ErrorValue},
};

constexpr OidRow ErrorOidRowTable[] = {
    {GlobalOperationKey(CCBS_FAMILY, 2, ERROR_ARC), &ErrorValue},
    {GlobalOperationKey(CCBS_FAMILY, 3, ERROR_ARC), &ErrorValue},
    {GlobalOperationKey(CCBS_FAMILY, 4, ERROR_ARC), &ErrorValue},
    {GlobalOperationKey(CCBS_FAMILY, 7, ERROR_ARC), &ErrorValue},
    {GlobalOperationKey(ECT_FAMILY, 1, ERROR_ARC), &ErrorValue},
    {GlobalOperationKey(ECT_FAMILY, 4, ERROR_ARC), &ErrorValue},
    {GlobalOperationKey(ECT_FAMILY, 6, ERROR_ARC), &ErrorValue},
};

}  // namespace

// Leaves in value a pointer to a record of two slots: the second holds the integer itself or a
// pointer to the ObjectId.
void BDecErrorValueContent(BerBuf& buffer, BerTag tag, BerLen length, void* value, std::uint32_t& counter) {
  auto* record = static_cast<void**>(ScratchAllocOrAbort(2 * sizeof(void*)));
  *static_cast<void**>(value) = record;
  if (tag == TAG_INTEGER || tag == TAG_ENUMERATED) {
    BDecNamedIntContent(buffer, tag, length, reinterpret_cast<std::int32_t*>(&record[1]), counter, LocalErrorRows);
  } else if (tag == TAG_OID) {
    // Marks the second slot as a pointer to an object identifier.
    record[0] = reinterpret_cast<void*>(1);
    auto* oid = static_cast<ObjectId*>(ScratchAllocOrAbort(sizeof(ObjectId)));
    record[1] = oid;
    BDecAsnOidContent(buffer, tag, length, oid, counter);
    // Needs the decoded octets, so it follows the content decoder, which has already written them
    // in hex.
    const char* name = LookupOidName(GlobalErrorRows, {oid->octets, oid->count});
    if (name != nullptr) FacLineAmend("", name);
  } else {
    DecodeAbort(CODE_ERROR_VALUE_TAG, UNEXPECTED_CHOICE_TAG_MESSAGE);
  }
}

// Defined after the row tables that take its address, which the extern declaration in the header
// allows.
constexpr AsnType ErrorValue{.name = "ErrorValue", .content = ErrorValueContent};
const std::span<const ValueName> LocalErrorNames = LocalErrorRows;
const std::span<const OidName> GlobalErrorNames = GlobalErrorRows;
const std::span<const IntRow> ErrorIntRows = ErrorIntRowTable;
const std::span<const OidRow> ErrorOidRows = ErrorOidRowTable;

}  // namespace dchmon
