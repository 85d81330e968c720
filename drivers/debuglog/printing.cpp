// The printing operations: filter, then, only when the line would go
// somewhere, build it in the shared line buffer and deliver it, all under
// the debug device's spin lock.
#include <cstdarg>

#include "debug_device.h"
#include "debuglog/log_exports.h"
#include "hex_lines.h"
#include "nt/dbg.h"
#include "nt/time.h"
#include "trace_sprintf.h"

namespace {

// Both limits are exclusive: 4095 bytes is the longest hex dump and 65535 the longest data block.
// KormetHexDump reports an excess to the debugger and by its result, while LogVData just returns.
constexpr ULONG kHexDumpLimit = 4096;
constexpr ULONG kLogDataLimit = 65536;
// Fills the mask argument beside Filter::None, where LogLine does not look at it.
constexpr ULONG kNoFilter = 0;

// Without is for text that continues the current line: it gets no line break, name or time.
enum class Prefix { With, Without };

void QueryLocalTime(TIME_FIELDS* fields) {
  LARGE_INTEGER system;
  LARGE_INTEGER local;
  KeQuerySystemTime(&system);
  // The system time is UTC, so it is converted to local time before it is split into fields.
  ExSystemTimeToLocalTime(&system, &local);
  RtlTimeToTimeFields(&local, fields);
}

// A line break, the short name (its first five characters) and the local
// time of day.
ULONG WritePrefix(std::span<char> buffer, const LogComponent& component) {
  char name[kLogComponentShortNameLimit + 1];
  CopyName(name, kLogComponentShortNameLimit, component.shortName);
  TIME_FIELDS time{};
  QueryLocalTime(&time);
  // n is the length so far. The time is written behind it, and the sum is returned so that the
  // caller can continue there, as after "\r\ntmod 14:03:07,045 ".
  ULONG n = TraceSprintf(DebugLogFormatProfile, buffer, "\r\n%s", name);
  return n + TraceSprintf(DebugLogFormatProfile, buffer.subspan(n), " %02d:%02d:%02d,%03d ", LONG{time.Hour},
                          LONG{time.Minute}, LONG{time.Second}, LONG{time.Milliseconds});
}

// One line under the lock: the prefix when asked, then the formatted text
// (or the text itself when there are no arguments to format).
void PrintLine(CWyxDevice& device, const LogComponent& component, Prefix prefix, const char* format,
               va_list* arguments) {
  // The line buffer is shared by all printing on the device, so the lock must be held from the
  // first character until delivery. There must be no return between here and the unlock.
  device.LockPrinting();
  std::span<char> buffer = device.LineBuffer();
  // With neither prefix nor format the buffer would still hold the previous line. The callers
  // prevent that: those that may drop the prefix refuse a null format first.
  ULONG n = prefix == Prefix::With ? WritePrefix(buffer, component) : 0;
  if (format != nullptr) {
    if (arguments != nullptr) {
      TraceVSprintf(DebugLogFormatProfile, buffer.subspan(n), format, *arguments);
    } else {
      // Passing the text through "%s" prints its percent signs as they are; used as a format, they
      // would fetch arguments that do not exist.
      TraceSprintf(DebugLogFormatProfile, buffer.subspan(n), "%s", format);
    }
  }
  device.DeliverLine(component, buffer.data());
  device.UnlockPrinting();
}

// The prefixed line and then the hex lines of the data, under one hold of
// the lock so that nothing comes between them.
void PrintBlock(CWyxDevice& device, const LogComponent& component, const char* format, va_list* arguments,
                const UCHAR* data, ULONG length) {
  device.LockPrinting();
  std::span<char> buffer = device.LineBuffer();
  ULONG n = WritePrefix(buffer, component);
  if (format != nullptr) {
    if (arguments != nullptr) {
      TraceVSprintf(DebugLogFormatProfile, buffer.subspan(n), format, *arguments);
    } else {
      TraceSprintf(DebugLogFormatProfile, buffer.subspan(n), "%s", format);
    }
  }
  // Must come before the loop, because the hex lines overwrite the same buffer.
  device.DeliverLine(component, buffer.data());
  // Null data or a length of 0 leaves the title line alone. Seventeen bytes give two lines, at
  // offsets 0 and 16. The callers bound the length, so the offset cannot wrap.
  for (ULONG offset = 0; data != nullptr && offset < length; offset += kHexLineBytes) {
    FormatHexLine(buffer, data, length, offset);
    device.DeliverLine(component, buffer.data());
  }
  device.UnlockPrinting();
}

// The Kormet forms: 9 not loaded, 2 no handle, else 0 whether printed or not.
ULONG KormetLine(LogComponentHandle handle, ULONG mask, Prefix prefix, const char* format, va_list* arguments) {
  CWyxDevice* device = WyxLoadedDevice();
  // The load test comes before the handle test, so an unloaded driver is reported even for a null
  // handle.
  if (device == nullptr) return KORMET_NOT_LOADED;
  if (handle == nullptr) return KORMET_NO_HANDLE;
  // The handle is dereferenced from here on, after its null test. A line that is filtered out, or
  // that nobody would receive, costs neither the lock nor any formatting and still answers 0.
  if (!MaskCheck(*handle, mask) || !device->Deliverable(*handle) || format == nullptr) return KORMET_OK;
  PrintLine(*device, *handle, prefix, format, arguments);
  return KORMET_OK;
}

// The Log forms, whose filter the caller has decided on.
enum class Filter { None, Level };

// With Filter::None the mask and level are ignored, but the line still has to be deliverable.
// Nothing is reported back, so a missing device or handle just drops the line.
void LogLine(LogComponentHandle handle, Filter filter, ULONG mask, LONG level, Prefix prefix, const char* format,
             va_list* arguments) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr || handle == nullptr) return;
  if (filter == Filter::Level && !LevelCheck(*handle, mask, level)) return;
  if (!device->Deliverable(*handle) || format == nullptr) return;
  PrintLine(*device, *handle, prefix, format, arguments);
}

// A function name prints as the text after the prefix; no name prints the
// prefix alone.
void LogFunctionName(LogComponentHandle handle, ULONG mask, const char* name) {
  // Entry and exit lines share this fixed level; the caller's mask tells them apart.
  constexpr LONG kFunctionLevel = 8;
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr || handle == nullptr) return;
  if (!LevelCheck(*handle, mask, kFunctionLevel) || !device->Deliverable(*handle)) return;
  PrintLine(*device, *handle, Prefix::With, name, nullptr);
}

}  // namespace

// The copy gives a va_list object whose address can be passed on: where va_list is an array type,
// the parameter itself is only a pointer. It also leaves the caller's list unread. The other V
// forms do the same for the same reasons.
ULONG KormetVPrintf(LogComponentHandle handle, ULONG mask, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  ULONG result = KormetLine(handle, mask, Prefix::With, format, &copy);
  va_end(copy);
  return result;
}

ULONG KormetPrintf(LogComponentHandle handle, ULONG mask, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Here the list is a local object, so its address can be passed without a copy.
  ULONG result = KormetLine(handle, mask, Prefix::With, format, &arguments);
  va_end(arguments);
  return result;
}

// The quick forms differ from the others in the missing prefix alone; filter and results are the
// same.
ULONG KormetVQuickPrintf(LogComponentHandle handle, ULONG mask, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  ULONG result = KormetLine(handle, mask, Prefix::Without, format, &copy);
  va_end(copy);
  return result;
}

ULONG KormetQuickPrintf(LogComponentHandle handle, ULONG mask, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ULONG result = KormetLine(handle, mask, Prefix::Without, format, &arguments);
  va_end(arguments);
  return result;
}

ULONG KormetHexDump(LogComponentHandle handle, ULONG mask, const UCHAR* data, ULONG length, const char* title) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr) return KORMET_NOT_LOADED;
  if (handle == nullptr) return KORMET_NO_HANDLE;
  // Tested before the mask, so a dump that is too long is reported even when its category is
  // switched off. The title and data are then not printed at all.
  if (length >= kHexDumpLimit) {
    DbgPrint("Hexdump: len too long!");
    return KORMET_HEXDUMP_TOO_LONG;
  }
  if (!MaskCheck(*handle, mask) || !device->Deliverable(*handle)) return KORMET_OK;
  // Without an argument list the title is printed as plain text, not as a format.
  PrintBlock(*device, *handle, title, nullptr, data, length);
  return KORMET_OK;
}

namespace {

// Carries the target of the lines through the sink's void pointer. The lambdas must capture
// nothing to convert to function pointers, so they cannot hold it themselves.
struct DecoderSinkContext {
  CWyxDevice* device;
  const LogComponent* component;
};

}  // namespace

ULONG KormetPPPDecode(LogComponentHandle handle, ULONG mask, const UCHAR* frame, ULONG length, LONG direction,
                      LONG channel) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr) return KORMET_NOT_LOADED;
  if (handle == nullptr) return KORMET_NO_HANDLE;
  // A null frame counts as nothing to print and answers 0.
  if (!MaskCheck(*handle, mask) || !device->Deliverable(*handle) || frame == nullptr) return KORMET_OK;
  DecoderSinkContext context{device, handle};
  PppLineSink sink{
      &context,
      [](void* c, const char* piece) {
        auto* sinkContext = static_cast<DecoderSinkContext*>(c);
        // Runs while PppDecodeFrame is at work and the printing lock is already held, so it
        // delivers directly and must not take the lock again.
        sinkContext->device->DeliverLine(*sinkContext->component, piece);
      },
      [](void*, TIME_FIELDS* time) { QueryLocalTime(time); },
      {},
  };
  // Covers the whole frame, so that its lines stay together. The line buffer and the decoder state
  // both belong to the device and are touched only after this point; the sink's buffer stays empty
  // until then.
  device->LockPrinting();
  sink.lineBuffer = device->LineBuffer();
  PppDecodeFrame(device->DecoderState(), handle->shortName, PppFrame{frame, length, direction, channel}, sink);
  device->UnlockPrinting();
  return KORMET_OK;
}

void LogVPrint(LogComponentHandle handle, ULONG mask, LONG level, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  LogLine(handle, Filter::Level, mask, level, Prefix::With, format, &copy);
  va_end(copy);
}

void LogPrint(LogComponentHandle handle, ULONG mask, LONG level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogLine(handle, Filter::Level, mask, level, Prefix::With, format, &arguments);
  va_end(arguments);
}

// The direct forms pass the same level filter as LogVPrint but print no prefix.
void LogVDirect(LogComponentHandle handle, ULONG mask, LONG level, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  LogLine(handle, Filter::Level, mask, level, Prefix::Without, format, &copy);
  va_end(copy);
}

void LogDirect(LogComponentHandle handle, ULONG mask, LONG level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogLine(handle, Filter::Level, mask, level, Prefix::Without, format, &arguments);
  va_end(arguments);
}

// Fatal and error lines take the same path, past the mask and level filter. They are still dropped
// when the component has no receiver.
void LogVFatal(LogComponentHandle handle, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  LogLine(handle, Filter::None, kNoFilter, 0, Prefix::With, format, &copy);
  va_end(copy);
}

void LogFatal(LogComponentHandle handle, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogLine(handle, Filter::None, kNoFilter, 0, Prefix::With, format, &arguments);
  va_end(arguments);
}

void LogVError(LogComponentHandle handle, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  LogLine(handle, Filter::None, kNoFilter, 0, Prefix::With, format, &copy);
  va_end(copy);
}

void LogError(LogComponentHandle handle, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogLine(handle, Filter::None, kNoFilter, 0, Prefix::With, format, &arguments);
  va_end(arguments);
}

void LogVWarning(LogComponentHandle handle, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  // All category bits are passed with level 1, so a warning is not tied to one category but still
  // goes through LevelCheck.
  LogLine(handle, Filter::Level, 0xFFFFFFFF, 1, Prefix::With, format, &copy);
  va_end(copy);
}

void LogWarning(LogComponentHandle handle, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogLine(handle, Filter::Level, 0xFFFFFFFF, 1, Prefix::With, format, &arguments);
  va_end(arguments);
}

// Entry lines use category bit 1 and exit lines bit 2, so the two can be switched separately.
void LogFctStart(LogComponentHandle handle, const char* functionName) { LogFunctionName(handle, 1, functionName); }

void LogFctStop(LogComponentHandle handle, const char* functionName) { LogFunctionName(handle, 2, functionName); }

void LogVData(LogComponentHandle handle, ULONG mask, LONG level, ULONG length, const UCHAR* data, const char* format,
              va_list arguments) {
  CWyxDevice* device = WyxLoadedDevice();
  if (device == nullptr || handle == nullptr) return;
  // The bound keeps the offsets of the hex lines within four digits: the highest is 65520, or
  // FFF0.
  if (!LevelCheck(*handle, mask, level) || !device->Deliverable(*handle) || length >= kLogDataLimit) return;
  va_list copy;
  va_copy(copy, arguments);
  PrintBlock(*device, *handle, format, &copy, data, length);
  va_end(copy);
}

void LogData(LogComponentHandle handle, ULONG mask, LONG level, ULONG length, const UCHAR* data, const char* format,
             ...) {
  va_list arguments;
  va_start(arguments, format);
  // LogVData makes its own copy of the list, so this one only has to be ended here.
  LogVData(handle, mask, level, length, data, format, arguments);
  va_end(arguments);
}
