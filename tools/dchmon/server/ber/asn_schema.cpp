/*
 * Decodes BER values by walking type descriptions, adding output lines as it goes. BDecWholeValue
 * reads a tag and length and hands them to the type's content decoder; constructed types then read
 * the tags and lengths of their parts and call the parts' decoders in turn. Results go into
 * pointer-sized slots, with records taken from the scratch pool. A decoder advances the caller's
 * counter by the octets it consumed, which is how an enclosing value of definite length knows
 * where it ends. Input that does not fit the description leaves through DecodeAbort.
 */
#include "asn_schema.h"

#include <cstdio>
#include <string>

#include "content_decoders.h"
#include "decode_abort.h"
#include "fac_lines.h"
#include "scratch_pool.h"

namespace dchmon {
namespace {

// Exits of the type decoders without a message; only that they are not 0
// matters to the facility entry.
constexpr int CODE_MANDATORY_MISSING = -100;
constexpr int CODE_LENGTH_MISMATCH = -101;
constexpr int CODE_ELEMENT_AFTER_LAST = -102;
constexpr int CODE_CHOICE_TAG = -103;
constexpr int CODE_LIST_TAG = -104;
constexpr int CODE_WRONG_TAG = -105;
constexpr int CODE_INNER_TAG = -106;

using Slot = void*;

// Allocates one slot per element and stores the record's address in the caller's slot before the
// parts are decoded.
Slot* NewRecord(std::size_t slots, void* value) {
  auto* record = static_cast<Slot*>(ScratchAllocOrAbort(slots * sizeof(Slot)));
  *static_cast<Slot*>(value) = record;
  return record;
}

void AddLine(const AsnElement& element) {
  if (element.label != nullptr) {
    FacLineAdd(0, 0, 0, element.label, "");
  } else if (element.fixedText != nullptr) {
    FacLineAdd(0, 0, 0, "", element.fixedText);
  }
}

// The end test where a SEQUENCE may end: a definite length used up, or an
// end-of-contents under an indefinite one. Otherwise the next tag code is
// in hand.
bool EndTest(BerBuf& buffer, BerLen length, std::uint32_t& own, BerTag& next) {
  // A definite length must be tested before reading, since the next octet would already belong to
  // whatever follows this value.
  if (length != BerIndefiniteLen && own == length) return true;
  next = BDecTag(buffer, own);
  if (length == BerIndefiniteLen && next == TAG_EOC) {
    BDecEocSecondOctet(buffer, own);
    return true;
  }
  return false;
}

// True also when no elements remain, so a SEQUENCE without elements goes straight to the end test.
bool OnlyOptionalFrom(std::span<const AsnElement> elements, std::size_t first) {
  for (std::size_t i = first; i < elements.size(); ++i) {
    if (!elements[i].optional) return false;
  }
  return true;
}

}  // namespace

bool Accepts(const AsnElement& element, BerTag tag) {
  // An untagged CHOICE has no tag of its own, so it accepts whatever one of its alternatives
  // accepts, through nested CHOICEs as well.
  if (element.tags.empty()) {
    for (const AsnElement& alternative : element.type->elements) {
      if (Accepts(alternative, tag)) return true;
    }
    return false;
  }
  // The identifier octet sits in the top eight bits: 0x30000000 stands for 0x30. A code with bits
  // below that cannot match a one-octet entry, and an end-of-contents is not an element.
  if ((tag & 0x00FFFFFF) != 0 || tag == TAG_EOC) return false;
  return element.tags.find(static_cast<char>(tag >> 24)) != std::string_view::npos;
}

void BDecSequenceContent(BerBuf& buffer, const AsnType& type, BerTag, BerLen length, void* value,
                         std::uint32_t& counter) {
  const std::span<const AsnElement> elements = type.elements;
  Slot* record = NewRecord(elements.size(), value);
  // Counts this value's contents from zero so that it can be compared with length; the caller's
  // counter gets the sum at the end.
  std::uint32_t own = 0;
  BerTag next = 0;
  bool complete = false;
  // Contents may be empty only if no element is mandatory. Otherwise a tag has to follow and is
  // read without an end test.
  if (OnlyOptionalFrom(elements, 0)) {
    complete = EndTest(buffer, length, own, next);
  } else {
    next = BDecTag(buffer, own);
  }
  bool lastDecoded = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const AsnElement& element = elements[i];
    // A tag that this element refuses stays in next and is offered to the following one. A skipped
    // optional element leaves its slot unwritten, but later elements keep their positions in the
    // record.
    if (complete || !Accepts(element, next)) {
      if (!element.optional) DecodeAbort(CODE_MANDATORY_MISSING);
      continue;
    }
    const BerLen elementLength = BDecLen(buffer, own);
    // The line has to exist before the contents are decoded, as primitive decoders write their
    // value into it.
    AddLine(element);
    element.type->content(buffer, *element.type, next, elementLength, &record[i], own);
    if (i + 1 == elements.size()) {
      // With A, then B optional, then C mandatory, the SEQUENCE cannot end after A, so the next
      // tag is read at once. If C is optional too, the end is tested first.
      lastDecoded = true;
    } else if (element.endTestAfter || OnlyOptionalFrom(elements, i + 1)) {
      complete = EndTest(buffer, length, own, next);
    } else {
      next = BDecTag(buffer, own);
    }
  }
  // After the last element no further tag has been read, so the end is still to be checked, in the
  // way the type asks for.
  if (lastDecoded) {
    if (type.closeByEndTest) {
      if (!EndTest(buffer, length, own, next)) DecodeAbort(CODE_ELEMENT_AFTER_LAST);
    } else if (length == BerIndefiniteLen) {
      BDecEoc(buffer, own);
    } else if (own != length) {
      DecodeAbort(CODE_LENGTH_MISMATCH);
    }
  } else if (!complete) {
    DecodeAbort(CODE_ELEMENT_AFTER_LAST);
  }
  counter += own;
}

void BDecChoiceContent(BerBuf& buffer, const AsnType& type, BerTag tag, BerLen length, void* value,
                       std::uint32_t& counter) {
  for (std::size_t i = 0; i < type.elements.size(); ++i) {
    const AsnElement& alternative = type.elements[i];
    if (!Accepts(alternative, tag)) continue;
    Slot* record = NewRecord(2, value);
    // Slot 0 holds the index of the chosen alternative, slot 1 its value. The first alternative
    // that accepts the tag wins, so their order matters where tags overlap.
    record[0] = reinterpret_cast<Slot>(i);
    AddLine(alternative);
    // The tag and length are already read and are passed on unchanged, so a nested untagged CHOICE
    // can select by the same tag and build its own record.
    alternative.type->content(buffer, *alternative.type, tag, length, &record[1], counter);
    return;
  }
  DecodeAbort(CODE_CHOICE_TAG, UNEXPECTED_CHOICE_TAG_MESSAGE);
}

void BDecSetOfContent(BerBuf& buffer, const AsnType& type, BerTag, BerLen length, void* value,
                      std::uint32_t& counter) {
  const AsnElement& element = type.elements.front();
  ValueList* list = ValueListNew(sizeof(Slot));
  *static_cast<Slot*>(value) = list;
  std::uint32_t own = 0;
  // A definite length of 0 skips the loop and leaves an empty list; an indefinite one runs until
  // its end-of-contents.
  while (length == BerIndefiniteLen || own < length) {
    const BerTag tag = BDecTag(buffer, own);
    if (length == BerIndefiniteLen && tag == TAG_EOC) {
      BDecEocSecondOctet(buffer, own);
      break;
    }
    if (!type.everyTagAnElement && !Accepts(element, tag)) DecodeAbort(CODE_LIST_TAG, UNEXPECTED_TAG_MESSAGE);
    const BerLen elementLength = BDecLen(buffer, own);
    void* slot = ValueListAppend(*list);
    AddLine(element);
    element.type->content(buffer, *element.type, tag, elementLength, slot, own);
  }
  counter += own;
}

void BDecExplicitContent(BerBuf& buffer, const AsnType& type, BerTag, BerLen length, void* value,
                         std::uint32_t& counter) {
  const BerTag innerTag = BDecTag(buffer, counter);
  const BerLen innerLength = BDecLen(buffer, counter);
  if (type.innerTag != 0 && innerTag != TagOf(type.innerTag)) DecodeAbort(CODE_INNER_TAG, UNEXPECTED_TAG_MESSAGE);
  if (type.ownLine != nullptr) FacLineAdd(0, 0, 0, type.ownLine, "");
  const AsnType& inner = *type.elements.front().type;
  // The inner value goes into the caller's own slot, so an explicit tag adds no level to the
  // decoded structure.
  inner.content(buffer, inner, innerTag, innerLength, value, counter);
  if (length == BerIndefiniteLen) BDecEoc(buffer, counter);
}

void BDecIntegerContent(BerBuf& buffer, const AsnType&, BerTag tag, BerLen length, void* value,
                        std::uint32_t& counter) {
  // Writes 32 bits into the pointer-sized slot, and the BOOLEAN decoder a single octet; readers
  // have to use the same width.
  BDecAsnIntContent(buffer, tag, length, static_cast<std::int32_t*>(value), counter);
}

void BDecEnumeratedContent(BerBuf& buffer, const AsnType& type, BerTag tag, BerLen length, void* value,
                           std::uint32_t& counter) {
  BDecNamedIntContent(buffer, tag, length, static_cast<std::int32_t*>(value), counter, type.names);
}

void BDecBooleanContent(BerBuf& buffer, const AsnType&, BerTag tag, BerLen length, void* value,
                        std::uint32_t& counter) {
  BDecAsnBoolContent(buffer, tag, length, static_cast<std::uint8_t*>(value), counter);
}

// The value pointer is unnamed because a NULL stores nothing; its slot remains unwritten.
void BDecNullContent(BerBuf& buffer, const AsnType&, BerTag tag, BerLen length, void*, std::uint32_t& counter) {
  BDecAsnNullContent(buffer, tag, length, counter);
}

void BDecTextContent(BerBuf& buffer, const AsnType&, BerTag tag, BerLen length, void* value,
                     std::uint32_t& counter) {
  // The slot receives the address of the OctetString record, not the text itself.
  auto* string = static_cast<OctetString*>(ScratchAllocOrAbort(sizeof(OctetString)));
  *static_cast<Slot*>(value) = string;
  BDecOctetString(buffer, tag, length, string, counter, OCTETS_TEXT);
}

void BDecWholeValue(BerBuf& buffer, const AsnType& type, void* value, std::uint32_t& counter) {
  const BerTag tag = BDecTag(buffer, counter);
  // Types with expectedTag 0 pass here with whatever tag came, which goes on to the content
  // decoder. A type named Foo would report "BDecFoo: ERROR - wrong tag".
  if (type.expectedTag != 0 && tag != TagOf(type.expectedTag)) {
    const std::string message = "BDec" + std::string(type.name) + ": ERROR - wrong tag\n";
    DecodeAbort(CODE_WRONG_TAG, message.c_str());
  }
  const BerLen length = BDecLen(buffer, counter);
  if (type.ownLine != nullptr) FacLineAdd(0, 0, 0, type.ownLine, "");
  type.content(buffer, type, tag, length, value, counter);
}

// These rows set no expectedTag, so BDecWholeValue leaves the tag to their content decoders.
const AsnType AsnInteger{.name = "INTEGER", .content = BDecIntegerContent};
const AsnType AsnBoolean{.name = "BOOLEAN", .content = BDecBooleanContent};
const AsnType AsnNull{.name = "NULL", .content = BDecNullContent};
const AsnType AsnText{.name = "OCTET STRING", .content = BDecTextContent};

}  // namespace dchmon
