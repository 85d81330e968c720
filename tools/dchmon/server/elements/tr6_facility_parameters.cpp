// The parameters of the 1TR6 facilities that have them, from offset 6 of
// the network-specific facilities element.
#include "lines/line_primitives.h"
#include "tr6_elements.h"

namespace dchmon {

// Length counts the octets from offset 2 on, so offset 6 is there from length 5. Each octet from
// there on is one barring kind with its own line: 03 05 gives two.
void Tr6BarringParams(DecoderContext& context, const Element& element) {
  if (element.Length() < 5) return;
  const ByteView kinds = element.From(6);
  for (std::uint8_t kind : kinds.Bytes()) {
    // Octet number 0 leaves the number column blank, as the list has no fixed length.
    PrintField(context, kind, 0xFF, 0, "Art der Speere", NameOf(Tr6BarringNames, kind, "Unknown"));
  }
}

void Tr6DiversionParams(DecoderContext& context, const Element& element) {
  // The octets are printed as characters: 37 38 39 gives 789.
  PrintTextField(context, element.From(6), 7, "Adresse Umlenkziel");
}

void Tr6BChannelParams(DecoderContext& context, const Element& element) {
  const auto channel = element.At(6);
  // Empty when the element ends before offset 6; nothing is printed then.
  if (!channel) return;
  PrintField(context, *channel, 0xFF, 7, "Uebernehmen B-Kanal",
             *channel == 1 || *channel == 2 ? context.Scratch("B%1d", *channel) : "???");
}

void Tr6ServiceChangeParams(DecoderContext& context, const Element& element) {
  if (element.Length() > 4) PrintTextField(context, element.Range(6, 1), 7, "EAZ");
}

// Two numbers of one character each, at offsets 6 and 7: 31 32 gives 1 and 2.
void Tr6TwoSidedChangeParams(DecoderContext& context, const Element& element) {
  if (element.Length() <= 4) return;
  PrintTextField(context, element.Range(6, 1), 7, "EAZ init. Seite");
  PrintTextField(context, element.Range(7, 1), 8, "EAZ abgehende Seite");
}

// The index is two characters wide, so 31 32 gives 12 on one line.
void Tr6CugParams(DecoderContext& context, const Element& element) {
  if (element.Length() > 4) PrintTextField(context, element.Range(6, 2), 7, "GBG Index");
}

}  // namespace dchmon
