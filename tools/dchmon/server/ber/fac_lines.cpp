/*
 * Collects display lines in a list owned by the caller and prints them in fixed columns.
 * FacLinesBegin makes a list current through one file-wide pointer; adding and amending then work
 * on it without naming it, so both need a list that has been begun and not yet freed. Printing
 * takes its list as an argument and does not depend on the current one.
 */
#include "fac_lines.h"

#include <cstdio>
#include <cstring>

#include "lines/line_primitives.h"

namespace dchmon {
namespace {

FacLineList* current = nullptr;

template <std::size_t N>
void CopyCut(std::array<char, N>& field, const char* text) {
  // Cuts to N - 1 characters and ends with a zero; the fixed format keeps a percent sign in the
  // text from being interpreted.
  std::snprintf(field.data(), N, "%s", text);
}

bool HasVisibleText(const FacLine& line) {
  for (const char c : line.text) {
    if (c == '\0') return false;
    if (c != ' ') return true;
  }
  return false;
}

// Runs again for each further line, so the number is up to date whenever the list is printed.
void NoteDropped(FacLineList& list) {
  ++list.dropped;
  FacLine& last = list.lines[FAC_LINES_MAX - 1];
  last = FacLine{};
  CopyCut(last.label, "Lines dropped");
  std::snprintf(last.text.data(), last.text.size(), "%u", static_cast<unsigned>(list.dropped));
}

}  // namespace

void FacLinesBegin(FacLineList& list) {
  list.count = 0;
  list.dropped = 0;
  current = &list;
}

void FacLineAdd(std::uint8_t octet, std::uint8_t value, std::uint8_t mask, const char* label, const char* text) {
  FacLineList& list = *current;
  if (list.count == FAC_LINES_MAX) {
    NoteDropped(list);
    return;
  }
  FacLine& line = list.lines[list.count++];
  line = FacLine{octet, value, mask, {}, {}};
  CopyCut(line.label, label);
  CopyCut(line.text, text);
}

void FacLineAmend(const char* label, const char* text) {
  FacLineList& list = *current;
  if (list.dropped != 0) return;
  if (list.count == 0) {
    FacLineAdd(0, 0, 0, label, text);
    return;
  }
  FacLine& line = list.lines[list.count - 1];
  // An empty label keeps the old one, but an empty text does replace the old text.
  if (label[0] != '\0') CopyCut(line.label, label);
  CopyCut(line.text, text);
}

void FacLinesFree(FacLineList& list) {
  list.count = 0;
  list.dropped = 0;
  // Another list may have become current since, and it stays so.
  if (current == &list) current = nullptr;
}

void PrintFacLines(DecoderContext& context, const FacLineList& list) {
  // The index ends at 255 at most, which still fits; a larger FAC_LINES_MAX would need a wider
  // type here and for count.
  for (std::uint8_t i = 0; i < list.count; ++i) {
    const FacLine& line = list.lines[i];
    const std::array<char, 9> picture = line.mask == 0 ? std::array<char, 9>{"        "} : BitPicture(line.value, line.mask);
    const char* separator = HasVisibleText(line) ? ":" : " ";
    if (line.octet != 0) {
      context.Print("%-2d %.8s  %-19.19s %s %-25.25s", line.octet, picture.data(), line.label.data(), separator,
                    line.text.data());
    } else {
      context.Print("   %.8s  %-19.19s %s %-25.25s", picture.data(), line.label.data(), separator, line.text.data());
    }
  }
}

}  // namespace dchmon
