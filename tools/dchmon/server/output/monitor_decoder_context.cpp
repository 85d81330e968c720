/*
 * Creates the sink and the context on the first call and returns that same context afterwards. The
 * sink is declared first because the context keeps a reference to it.
 */
#include "monitor_decoder_context.h"

#include "output_channel.h"

namespace dchmon {
namespace {

class OutputChannelSink : public LineSink {
 public:
  void Line(const char* text) override { monOutPrintf(text); }
};

}  // namespace

DecoderContext& MonitorDecoderContext() {
  static OutputChannelSink sink;
  static DecoderContext context(sink);
  return context;
}

}  // namespace dchmon
