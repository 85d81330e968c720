// The monitor's buffer as the driver fills it: two halves of NUL-terminated
// lines, each half ending with an empty string, the current one written
// until it is nearly full and then closed by the overrun marker.
#pragma once

#include <span>

#include "ntdef.h"

class MonitorBuffer {
 public:
  // The marker that closes a full half, ending with a bell.
  static constexpr char kOverrunMarker[] = " \r\n!! buffer overrun !!\a";
  // A half is closed once the write offset comes this close to its end.
  static constexpr ULONG kReserve = 80;

  // Halves of buffer.size() / 2 bytes; an odd last byte stays outside both.
  void Attach(std::span<char> buffer);
  void Append(const char* line);
  void Swap();

  ULONG CurrentHalf() const { return currentHalf; }
  ULONG WriteOffset() const { return writeOffset; }
  ULONG HalfSize() const { return halfSize; }
  bool Overrun() const { return overrun; }

 private:
  // The text, its NUL and one more NUL from `position`, never beyond the
  // half; a cut text still leaves the half's last byte NUL.
  void WriteAt(ULONG position, const char* text, ULONG length);
  void CloseHalf();

  char* halves[2] = {nullptr, nullptr};
  ULONG writeOffset = 1;  // counted from 1
  ULONG currentHalf = 1;
  ULONG halfSize = 0;
  bool overrun = false;
};
