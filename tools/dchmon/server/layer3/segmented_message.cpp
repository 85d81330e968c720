/*
 * Decodes octets 3 and 4 of the element, at offsets 2 and 3, and ends quietly at the first one the
 * element does not hold. The message type is looked up without its top bit, which gets a line of
 * its own.
 */
#include "segmented_message.h"

#include "lines/line_primitives.h"
#include "message_names.h"

namespace dchmon {

void DecodeSegmentedMessage(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintField(context, *octet3, 0x80, 3, "First segment indic",
             (*octet3 & 0x80) != 0 ? "First segm. of segm. msg" : "Subsequent segment");
  PrintField(context, *octet3, 0x7F, 0, "Segments remaining", context.Scratch("%d segment(s)", *octet3 & 0x7F));
  const auto octet4 = element.At(3);
  if (!octet4) return;
  PrintExtensionBit(context, *octet4, 4);
  PrintField(context, *octet4, 0x7F, 0, "Segmented msg type", Q931MessageName(*octet4 & 0x7F));
  DumpRest(context, element, 5);
}

}  // namespace dchmon
