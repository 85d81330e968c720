// The segmented-message element, which names the type of the message it
// is a segment of.
#pragma once

#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

void DecodeSegmentedMessage(DecoderContext& context, const Element& element);

}  // namespace dchmon
