/*
 * Decodes one ROSE component from a BER buffer and writes its fields as lines. DecodeRoseComponent
 * reads the outer tag and length and hands the contents to the decoder for that tag. Each of those
 * counts the octets it takes in a local count from 0, checks that count against the length, and
 * only then adds it to the caller's counter. Operations pass through three steps: value, name,
 * then argument or result by the type registered for that operation. Anything unexpected ends in
 * DecodeAbort, which the code relies on not to return.
 */
#include "rose_components.h"

#include <algorithm>

#include "ber/any_registry.h"
#include "ber/content_decoders.h"
#include "ber/decode_abort.h"
#include "ber/fac_lines.h"
#include "ber/scratch_pool.h"
#include "operation_names.h"
#include "suppserv/error_values.h"
#include "suppserv/operation_rows.h"

namespace dchmon {
namespace {

// The code tells which check failed. CODE_END covers every length mismatch, and CODE_REJECT both
// tag checks of a Reject.
constexpr int CODE_COMPONENT = -45;
constexpr int CODE_INVOKE_ID = -46;
constexpr int CODE_OPERATION = -47;
constexpr int CODE_END = -48;
constexpr int CODE_ERROR_TAG = -49;
constexpr int CODE_REJECT = -50;

constexpr BerTag TAG_INVOKE = TagOf(0xA1);
constexpr BerTag TAG_RETURN_RESULT = TagOf(0xA2);
constexpr BerTag TAG_RETURN_ERROR = TagOf(0xA3);
constexpr BerTag TAG_REJECT = TagOf(0xA4);
constexpr BerTag TAG_LINKED_ID = TagOf(0x80);

// A component's decoded values.
struct ComponentRecord {
  // The operation's tag decides which of localValue and globalValue is filled; the other must not
  // be read.
  std::int32_t invokeId;
  std::int32_t linkedId;
  std::int32_t localValue;
  ObjectId globalValue;
  AnyValue value;
};

// The record is scratch memory with no constructor run and no release here, so a field counts only
// once a decoder has written it.
ComponentRecord& NewComponentRecord() {
  return *static_cast<ComponentRecord*>(ScratchAllocOrAbort(sizeof(ComponentRecord)));
}

// The identifier is mandatory and must be an INTEGER. The tag is checked before the line is added,
// so a wrong tag adds no empty label line.
void ExpectInvokeId(BerBuf& buffer, const char* label, ComponentRecord& record, std::uint32_t& own) {
  const BerTag tag = BDecTag(buffer, own);
  if (tag != TAG_INTEGER) DecodeAbort(CODE_INVOKE_ID);
  const BerLen length = BDecLen(buffer, own);
  FacLineAdd(0, 0, 0, label, "");
  BDecAsnIntContentHex(buffer, tag, length, &record.invokeId, own);
}

// The operation value on the component's line: its number, replaced by its
// name when it has one.
void DecodeOperationValue(BerBuf& buffer, BerTag tag, ComponentRecord& record, std::uint32_t& own) {
  if (tag != TAG_INTEGER && tag != TAG_OID) DecodeAbort(CODE_OPERATION);
  const BerLen length = BDecLen(buffer, own);
  if (tag == TAG_INTEGER) {
    BDecAsnIntContent(buffer, tag, length, &record.localValue, own);
  } else {
    BDecAsnOidContent(buffer, tag, length, &record.globalValue, own);
  }
}

// Must run after DecodeOperationValue and before the argument or result is decoded, because the
// amendment names no line and that decoding can add further ones.
void NameOperation(BerTag tag, const ComponentRecord& record) {
  const char* name = tag == TAG_INTEGER
                         ? LookupValueName(OperationNames, record.localValue)
                         : LookupOidName(OperationOidNames, {record.globalValue.octets, record.globalValue.count});
  if (name != nullptr) FacLineAmend("", name);
}

// A value follows unless a definite length is used up or the next octet
// under an indefinite one starts the end-of-contents.
bool ValueFollows(BerBuf& buffer, BerLen length, std::uint32_t own) {
  // With length 6, an invoke identifier and a local operation of three octets each bring own to 6
  // and nothing follows; with length 10, four octets remain. An overrun also gives false and is
  // left to EndCheck. The indefinite case only peeks, so EndCheck can still read the whole
  // end-of-contents.
  if (length != BerIndefiniteLen) return own < length;
  return BerBufPeekByte(buffer) != 0;
}

// The argument (arc 1, key N) or result (arc 2, key N + 100) of the
// operation, by the type the ANY table holds for it.
void DecodeOperationValueOf(BerBuf& buffer, BerTag tag, ComponentRecord& record, std::uint8_t arc,
                            std::int32_t keyOffset, std::uint32_t& own) {
  // An integer operation uses keyOffset and ignores arc, an identifier the reverse. The result of
  // operation 13 is thus looked up as 113.
  if (tag == TAG_INTEGER) {
    AnyTypeByInt(record.value, record.localValue + keyOffset);
  } else {
    // One more octet than the identifier, for the arc at its end: six octets give a key of seven.
    // The copy leaves the decoded identifier as it was.
    const std::uint32_t count = record.globalValue.count + 1;
    auto* key = static_cast<std::uint8_t*>(ScratchAllocOrAbort(count));
    std::copy_n(record.globalValue.octets, record.globalValue.count, key);
    key[count - 1] = arc;
    AnyTypeByOid(record.value, {key, count});
  }
  BDecAnyValue(buffer, record.value, own);
}

// Inequality catches both leftover octets and a field that ran past the component. The indefinite
// form consumes its end-of-contents here, so this must be called once, last.
void EndCheck(BerBuf& buffer, BerLen length, std::uint32_t& own) {
  if (length == BerIndefiniteLen) {
    BDecEoc(buffer, own);
  } else if (own != length) {
    DecodeAbort(CODE_END);
  }
}

}  // namespace

void DecodeRoseComponent(BerBuf& buffer, std::uint32_t& counter) {
  const BerTag tag = BDecTag(buffer, counter);
  const BerLen length = BDecLen(buffer, counter);
  switch (tag) {
    case TAG_INVOKE:
      DecodeInvoke(buffer, length, counter);
      return;
    case TAG_RETURN_RESULT:
      DecodeReturnResult(buffer, length, counter);
      return;
    case TAG_RETURN_ERROR:
      DecodeReturnError(buffer, length, counter);
      return;
    case TAG_REJECT:
      DecodeReject(buffer, length, counter);
      return;
    default:
      DecodeAbort(CODE_COMPONENT, UNEXPECTED_CHOICE_TAG_MESSAGE);
  }
}

void DecodeInvoke(BerBuf& buffer, BerLen length, std::uint32_t& counter) {
  ComponentRecord& record = NewComponentRecord();
  std::uint32_t own = 0;
  ExpectInvokeId(buffer, "Invoke Id", record, own);
  BerTag tag = BDecTag(buffer, own);
  // The linked identifier is optional. After it the next tag is read into the same variable, so
  // from here on tag belongs to the operation value in either case.
  if (tag == TAG_LINKED_ID) {
    const BerLen linkedLength = BDecLen(buffer, own);
    FacLineAdd(0, 0, 0, "Linked Id", "");
    BDecAsnIntContentHex(buffer, tag, linkedLength, &record.linkedId, own);
    tag = BDecTag(buffer, own);
  }
  FacLineAdd(0, 0, 0, "Invoke", "");
  DecodeOperationValue(buffer, tag, record, own);
  const bool argument = ValueFollows(buffer, length, own);
  NameOperation(tag, record);
  if (argument) DecodeOperationValueOf(buffer, tag, record, ARGUMENT_ARC, 0, own);
  EndCheck(buffer, length, own);
  counter += own;
}

void DecodeReturnResult(BerBuf& buffer, BerLen length, std::uint32_t& counter) {
  ComponentRecord& record = NewComponentRecord();
  std::uint32_t own = 0;
  ExpectInvokeId(buffer, "Invoke Id", record, own);
  bool result = false;
  // A result is optional. A definite length shows by the count whether one is there, while an
  // indefinite one needs the tag read first. If that tag is end-of-contents, its first octet is
  // already consumed and only the second is left, which is why EndCheck is not used on that path.
  if (length != BerIndefiniteLen) {
    result = own < length;
    if (result) BDecTag(buffer, own);
  } else if (BDecTag(buffer, own) == TAG_EOC) {
    BDecEocSecondOctet(buffer, own);
  } else {
    result = true;
  }
  FacLineAdd(0, 0, 0, "Return result", "");
  if (result) {
    // The result is a SEQUENCE in ROSE; its tag is not compared.
    const BerLen resultLength = BDecLen(buffer, own);
    // The nested count is added to own, so the outer check covers it: 3 octets of identifier, 2 of
    // tag and length and 5 of contents match an outer length of 10.
    DecodeRoseResult(buffer, resultLength, own);
    EndCheck(buffer, length, own);
  } else if (length != BerIndefiniteLen && own != length) {
    DecodeAbort(CODE_END);
  }
  counter += own;
}

// Decodes the contents of the sequence, which carry the operation value again, so the result's
// type is found without recalling the matching Invoke.
void DecodeRoseResult(BerBuf& buffer, BerLen length, std::uint32_t& counter) {
  ComponentRecord& record = NewComponentRecord();
  std::uint32_t own = 0;
  const BerTag tag = BDecTag(buffer, own);
  DecodeOperationValue(buffer, tag, record, own);
  const bool result = ValueFollows(buffer, length, own);
  NameOperation(tag, record);
  if (result) DecodeOperationValueOf(buffer, tag, record, RESULT_ARC, RESULT_KEY_OFFSET, own);
  EndCheck(buffer, length, own);
  counter += own;
}

void DecodeReturnError(BerBuf& buffer, BerLen length, std::uint32_t& counter) {
  ComponentRecord& record = NewComponentRecord();
  std::uint32_t own = 0;
  ExpectInvokeId(buffer, "Invoke Id", record, own);
  const BerTag tag = BDecTag(buffer, own);
  FacLineAdd(0, 0, 0, "Return error", "");
  // Local errors may come as ENUMERATED or INTEGER and global ones as an object identifier; the
  // tag is passed on so that the content decoder can tell them apart.
  if (tag != TAG_ENUMERATED && tag != TAG_INTEGER && tag != TAG_OID) DecodeAbort(CODE_ERROR_TAG);
  const BerLen errorLength = BDecLen(buffer, own);
  BDecErrorValueContent(buffer, tag, errorLength, &record.value.value, own);
  // A parameter after the error value fails this check.
  EndCheck(buffer, length, own);
  counter += own;
}

void DecodeReject(BerBuf& buffer, BerLen length, std::uint32_t& counter) {
  NewComponentRecord();
  std::uint32_t own = 0;
  const BerTag idTag = BDecTag(buffer, own);
  if (idTag != TAG_INTEGER && idTag != TAG_NULL) DecodeAbort(CODE_REJECT);
  const BerLen idLength = BDecLen(buffer, own);
  DecodeRejectInvokeId(buffer, idTag, idLength, own);
  const BerTag problemTag = BDecTag(buffer, own);
  if (problemTag < TagOf(0x80) || problemTag > TagOf(0x83)) DecodeAbort(CODE_REJECT);
  const BerLen problemLength = BDecLen(buffer, own);
  FacLineAdd(0, 0, 0, "Reject invoke", "");
  DecodeRejectProblem(buffer, problemTag, problemLength, own);
  EndCheck(buffer, length, own);
  counter += own;
}

// DecodeReject admits only INTEGER and NULL, so the else branch means NULL.
void DecodeRejectInvokeId(BerBuf& buffer, BerTag tag, BerLen length, std::uint32_t& counter) {
  if (tag == TAG_INTEGER) {
    std::int32_t invokeId;
    FacLineAdd(0, 0, 0, "Invoke ID Typ", "");
    BDecAsnIntContentHex(buffer, tag, length, &invokeId, counter);
  } else {
    FacLineAdd(0, 0, 0, "", "Null");
    BDecAsnNullContent(buffer, tag, length, counter);
  }
}

void DecodeRejectProblem(BerBuf& buffer, BerTag tag, BerLen length, std::uint32_t& counter) {
  struct ProblemKind {
    const char* label;
    std::span<const ValueName> names;
  };
  const ProblemKind kinds[] = {{"General problem", GeneralProblemNames},
                               {"Invoke problem", InvokeProblemNames},
                               {"Return res. problem", ReturnResultProblemNames},
                               {"Return err. problem", ReturnErrorProblemNames}};
  // The low two bits of the first tag octet choose the table: 0x82 gives 2, "Return res. problem".
  // The order of kinds must therefore follow the tags 0x80 to 0x83.
  const ProblemKind& kind = kinds[(tag >> 24) & 0x03];
  FacLineAdd(0, 0, 0, kind.label, "");
  std::int32_t problem;
  BDecNamedIntContent(buffer, tag, length, &problem, counter, kind.names);
}

}  // namespace dchmon
