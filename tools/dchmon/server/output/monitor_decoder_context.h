// The server's one decoder context. Its lines leave through monOutPrintf,
// so it is used only by the poll thread that owns the output channel.
#pragma once

#include "lines/decoder_context.h"

namespace dchmon {

DecoderContext& MonitorDecoderContext();

}  // namespace dchmon
