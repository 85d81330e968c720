// The type decoders of the supplementary services are data: each type is
// a row naming its content decoder and its elements (SEQUENCE elements in
// order, CHOICE alternatives, the SET OF element, the inner value of an
// explicit tag), and the generic decoders below walk those rows, adding a
// labelled line for every element they meet and letting the primitive
// content decoders write the values into them.
//
// Values follow the same shape: every content decoder fills the pointer-
// sized slot it is given, an INTEGER with its value, a constructed or
// string value with the address of its record in the scratch pool.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ber_buf.h"
#include "tags.h"
#include "value_names.h"

namespace dchmon {

struct AsnType;

using AsnContentDecoder = void (*)(BerBuf& buffer, const AsnType& type, BerTag tag, BerLen length, void* value,
                                   std::uint32_t& counter);

struct AsnElement {
  // The identifier octets that select it; none: those of its type's
  // alternatives (an untagged CHOICE).
  std::string_view tags = {};
  // The line it adds, with an empty value; none: no line of its own.
  const char* label = nullptr;
  const AsnType* type = nullptr;
  bool optional = false;
  // A line with an empty label and this value instead (NULL alternatives).
  const char* fixedText = nullptr;
  // The SEQUENCE may end after this element although a mandatory one
  // follows (which then counts as missing).
  bool endTestAfter = false;
};

struct AsnType {
  // The type's name; its wrong-tag message names the decoder "BDec<name>".
  const char* name = nullptr;
  AsnContentDecoder content = nullptr;
  std::span<const AsnElement> elements = {};
  std::span<const ValueName> names = {};
  // As a whole value: the one tag it must carry (0: any, an untagged
  // CHOICE).
  std::uint8_t expectedTag = 0;
  // A line the type adds itself: after its tag and length as a whole
  // value, after the inner tag and length inside an explicit tag.
  const char* ownLine = nullptr;
  // Inside an explicit tag: the inner tag it must carry (0: left to the
  // inner decoder).
  std::uint8_t innerTag = 0;
  // A SEQUENCE that closes after its last element by the end test rather
  // than by the end-of-contents octets or the exact length.
  bool closeByEndTest = false;
  // A SET OF that takes every tag as an element and leaves the check to
  // the element's decoder.
  bool everyTagAnElement = false;
};

// The decoders of the kinds of types.
void BDecSequenceContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecChoiceContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecSetOfContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecExplicitContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecIntegerContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecEnumeratedContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecBooleanContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecNullContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);
void BDecTextContent(BerBuf&, const AsnType&, BerTag, BerLen, void*, std::uint32_t&);

// A whole value: tag (checked when the type expects one), length, the
// type's own line, contents.
void BDecWholeValue(BerBuf& buffer, const AsnType& type, void* value, std::uint32_t& counter);

// Whether the element takes the tag code.
bool Accepts(const AsnElement& element, BerTag tag);

// Types of primitive values that print their value.
extern const AsnType AsnInteger;
extern const AsnType AsnBoolean;
extern const AsnType AsnNull;
// An OCTET STRING or character string, primitive or constructed, as text.
extern const AsnType AsnText;

constexpr AsnType ChoiceType(const char* name, std::span<const AsnElement> alternatives) {
  return AsnType{.name = name, .content = BDecChoiceContent, .elements = alternatives};
}

constexpr AsnType SequenceType(const char* name, std::span<const AsnElement> elements) {
  return AsnType{.name = name, .content = BDecSequenceContent, .elements = elements};
}

constexpr AsnType SetOfType(const char* name, std::span<const AsnElement> element) {
  return AsnType{.name = name, .content = BDecSetOfContent, .elements = element};
}

constexpr AsnType EnumeratedType(const char* name, std::span<const ValueName> names) {
  return AsnType{.name = name, .content = BDecEnumeratedContent, .names = names};
}

}  // namespace dchmon
