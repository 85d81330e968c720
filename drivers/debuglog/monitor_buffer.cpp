/*
 * Collects lines in one half of an attached buffer until Swap turns to the other. Once Append has
 * closed a half with the marker, further lines are dropped until Swap or Attach.
 */
#include "monitor_buffer.h"

#include <cstring>

namespace {

constexpr ULONG kMarkerLength = sizeof(MonitorBuffer::kOverrunMarker) - 1;

}  // namespace

void MonitorBuffer::Attach(std::span<char> buffer) {
  halfSize = static_cast<ULONG>(buffer.size() / 2);
  halves[0] = buffer.data();
  halves[1] = buffer.data() + halfSize;
  halves[0][0] = '\0';
  halves[1][0] = '\0';
  currentHalf = 1;
  writeOffset = 1;
  overrun = false;
}

void MonitorBuffer::Append(const char* line) {
  if (overrun) return;
  const ULONG length = static_cast<ULONG>(std::strlen(line));
  const ULONG position = writeOffset - 1;
  // Room for the line with its two NULs and then the marker with its two.
  if (static_cast<ULONGLONG>(position) + length + 2 + kMarkerLength + 2 > halfSize) {
    CloseHalf();
    return;
  }
  WriteAt(position, line, length);
  // An empty line takes no space, because an empty string marks the end of the half.
  if (length != 0) writeOffset += length + 1;
  if (static_cast<ULONGLONG>(writeOffset) + kReserve >= halfSize) CloseHalf();
}

void MonitorBuffer::Swap() {
  currentHalf = currentHalf == 1 ? 2 : 1;
  writeOffset = 1;
  overrun = false;
}

void MonitorBuffer::CloseHalf() {
  WriteAt(writeOffset - 1, kOverrunMarker, kMarkerLength);
  writeOffset += kMarkerLength + 1;
  overrun = true;
}

void MonitorBuffer::WriteAt(ULONG position, const char* text, ULONG length) {
  if (position >= halfSize) return;
  char* half = halves[currentHalf - 1];
  const ULONG room = halfSize - position;
  const ULONG copied = length < room ? length : room;
  std::memcpy(half + position, text, copied);
  for (ULONG i = position + copied; i < halfSize && i < position + length + 2; ++i) half[i] = '\0';
  // With room 4 and length 5, four characters are copied and the last then becomes NUL.
  if (copied + 2 > room) half[halfSize - 1] = '\0';
}
