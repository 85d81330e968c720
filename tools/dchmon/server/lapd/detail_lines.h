// The detail lines under a frame's main line: the FRMR information field
// and the TEI-management message. Each returns the number of lines it
// printed, which the column-header count takes off.
#pragma once

#include <cstdint>

#include "lines/byte_view.h"
#include "lines/decoder_context.h"

namespace dchmon {

// header: the frame's octets given to layer 2; control: offset of the
// control field in it.
int PrintFrameRejectDetail(DecoderContext& context, ByteView header, std::size_t control);
int PrintTeiManagement(DecoderContext& context, ByteView header);

}  // namespace dchmon
