// dchmon-decode: prints the monitor server's decoded lines for a capture.
//
//   dchmon-decode [--layer2=on|off] [--layer3=none|summary|complete|extended]
//                 [--mode=x75|lapd] FILE
//
// FILE is a pcap or pcapng capture or a text file of "I|O hex" lines; "-"
// reads standard input. --mode chooses the layer-2 numbering of frames that
// are not LAPD (PPP and LAPB captures).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/frame_decoding.h"

namespace {

using dchmon::DecodeSettings;

// Options are folded into one DecodeSettings, the input is read whole into memory and parsed in
// one go, and the resulting frames are decoded in order through a single DecoderContext that hands
// its lines to this sink. The sink is declared before the context in main, so it is destroyed
// after it. Usage errors end with exit code 2, input that cannot be opened or parsed with 1.
class StandardOutputSink : public dchmon::LineSink {
 public:
  void Line(const char* text) override {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
  }
};

// Matches the whole argument, so "--layer2=ON" is refused. A refused argument leaves the settings
// untouched, and a repeated option overrides the earlier one.
bool ParseOption(const std::string& argument, DecodeSettings& settings) {
  if (argument == "--layer2=on" || argument == "--layer2=off") {
    settings.layer2 = argument == "--layer2=on";
  } else if (argument == "--layer3=none") {
    // Leaves no detail level set, which is distinct from choosing the summary.
    settings.layer3Detail.reset();
  } else if (argument == "--layer3=summary") {
    settings.layer3Detail = dchmon::DETAIL_SUMMARY;
  } else if (argument == "--layer3=complete") {
    settings.layer3Detail = dchmon::DETAIL_COMPLETE;
  } else if (argument == "--layer3=extended") {
    settings.layer3Detail = dchmon::DETAIL_EXTENDED;
  } else if (argument == "--mode=x75" || argument == "--mode=lapd") {
    settings.otherLinkMode = argument == "--mode=lapd" ? 1 : 0;
  } else {
    return false;
  }
  return true;
}

// Stream buffer iterators skip no whitespace, so binary octets such as 0x0A and 0x20 survive.
std::vector<std::uint8_t> ReadAll(std::istream& in) {
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  DecodeSettings settings;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" does not begin with "--" and so falls through to become the path.
    if (argument.rfind("--", 0) == 0) {
      if (!ParseOption(argument, settings)) {
        std::fprintf(stderr, "dchmon-decode: unknown option %s\n", argv[i]);
        return 2;
      }
    } else if (path.empty()) {
      path = argument;
    } else {
      std::fprintf(stderr, "dchmon-decode: one file only\n");
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr,
                 "usage: dchmon-decode [--layer2=on|off] [--layer3=none|summary|complete|extended] "
                 "[--mode=x75|lapd] FILE\n");
    return 2;
  }
  std::vector<std::uint8_t> file;
  if (path == "-") {
    file = ReadAll(std::cin);
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "dchmon-decode: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    file = ReadAll(in);
  }
  const dchmon::CaptureContents contents = dchmon::ReadCapture(file);
  StandardOutputSink sink;
  dchmon::DecoderContext context(sink);
  for (const dchmon::CapturedFrame& frame : contents.frames) dchmon::DecodeCapturedFrame(context, frame, settings);
  // Puts the decoded lines out before any error text when both streams share one destination.
  std::fflush(stdout);
  // Tested only after decoding, so the frames returned alongside an error are still printed.
  if (!contents.error.empty()) {
    std::fprintf(stderr, "dchmon-decode: %s: %s\n", path.c_str(), contents.error.c_str());
    return 1;
  }
  return 0;
}
