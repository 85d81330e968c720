/*
 * Reads a fax far end from its words and checks each option as it comes. After the keyword the
 * words are taken from left to right, some options using up the word behind them, and fill a fresh
 * configuration. The first fault ends the reading with a message quoting the offending word; only
 * a text read to its end replaces the caller's configuration. Options may come in any order, and
 * of a repeated one the last counts.
 */
#include "fax_far_end_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "far_end_words.h"

namespace sim::network {
namespace {

constexpr std::array<long, 6> RATES{2400, 4800, 7200, 9600, 12000, 14400};
constexpr std::size_t IDENT_LENGTH = 20;

// Refuses spaces, control characters and DEL. Bytes from 0x80 up fail too, whether char is signed
// (below the space) or unsigned (above 0x7F). An empty word passes, so the caller checks for that
// itself.
bool Printable(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

bool IsFaxFarEnd(std::string_view text) {
  std::vector<std::string_view> words = Words(text);
  return !words.empty() && SameWord(words[0], "fax");
}

std::string ReadFaxFarEnd(std::string_view text, FaxFarEndConfig& config) {
  std::vector<std::string_view> words = Words(text);
  if (words.empty() || !SameWord(words[0], "fax")) return "\"" + std::string(text) + "\" is no fax far end";
  // Starts from the defaults and not from `config`, so an option the text leaves out gets its
  // default value.
  FaxFarEndConfig read;
  for (std::size_t next = 1; next < words.size(); ++next) {
    std::string_view word = words[next];
    // Moves `next` onto the argument, so the loop goes on behind it. At the end of the text it
    // gives an empty word and leaves `next` alone; the option's own check then refuses it.
    auto argument = [&] { return next + 1 < words.size() ? words[++next] : std::string_view{}; };
    if (SameWord(word, "answering")) {
      read.fax.calling = false;
    } else if (SameWord(word, "calling")) {
      read.fax.calling = true;
    } else if (SameWord(word, "fine")) {
      read.fineResolution = true;
    } else if (SameWord(word, "no-ecm")) {
      read.fax.errorCorrection = false;
    } else if (SameWord(word, "alaw")) {
      read.law = modem::CodingLaw::ALaw;
    } else if (SameWord(word, "ulaw")) {
      read.law = modem::CodingLaw::MuLaw;
    } else if (SameWord(word, "send")) {
      std::string_view pages = argument();
      std::optional<long> count = WordNumber(pages, 1, 20);
      if (!count) return "send \"" + std::string(pages) + "\" is not from 1 to 20 pages";
      read.pagesToSend = static_cast<int>(*count);
    } else if (SameWord(word, "rate")) {
      std::string_view rate = argument();
      std::optional<long> bps = WordNumber(rate, 2400, 14400);
      // The range alone would let 9000 through; the rate must also be in the list.
      if (!bps || std::find(RATES.begin(), RATES.end(), *bps) == RATES.end())
        return "rate \"" + std::string(rate) + "\" is none of 2400, 4800, 7200, 9600, 12000, 14400";
      read.fax.maxBitRate = static_cast<int>(*bps);
    } else if (SameWord(word, "ident")) {
      std::string_view ident = argument();
      if (ident.empty() || ident.size() > IDENT_LENGTH || !Printable(ident))
        return "ident \"" + std::string(ident) + "\" is not 1 to 20 printable characters";
      read.fax.localIdent = std::string(ident);
    } else if (SameWord(word, "answer-after")) {
      std::string_view delay = argument();
      std::optional<SimTime> time = WordMilliseconds(delay);
      if (!time) return "answer-after \"" + std::string(delay) + "\" is not from 1 to 3600000";
      read.answerDelay = *time;
    } else {
      return "\"" + std::string(word) + "\" is no fax far-end option";
    }
  }
  config = read;
  return {};
}

}  // namespace sim::network
