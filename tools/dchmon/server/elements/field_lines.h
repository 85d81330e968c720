// Where an octet-group decoder's lines go: the element's own field lines,
// or the lines of a Facility argument that carries the element. Labels and
// masks are the decoder's; the destination decides the line's form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

class FieldLines {
 public:
  virtual void Field(std::uint8_t value, std::uint8_t mask, const char* label, const char* text) = 0;
  // octet: the octet's number, 0x13 for 3a.
  virtual void Extension(std::uint8_t value, std::uint8_t octet) = 0;
  virtual void Spare(std::uint8_t value, std::uint8_t mask) = 0;
  // The undecoded octets from offset on.
  virtual void Rest(const Element& element, std::size_t offset) = 0;

 protected:
  ~FieldLines() = default;
};

// The field lines of an element at decoder detail 1.
class DirectFieldLines final : public FieldLines {
 public:
  explicit DirectFieldLines(DecoderContext& context) : context_(context) {}
  void Field(std::uint8_t value, std::uint8_t mask, const char* label, const char* text) override;
  void Extension(std::uint8_t value, std::uint8_t octet) override;
  void Spare(std::uint8_t value, std::uint8_t mask) override;
  void Rest(const Element& element, std::size_t offset) override;

 private:
  DecoderContext& context_;
};

}  // namespace dchmon
