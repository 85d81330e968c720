#include "trace_component.h"

#include <atomic>

#include "forward_seams.h"
#include "kormet_imports.h"

namespace {

// The rows keep their order. "WRAP" shares its bit with "CAPI" and "WRAP2"
// with "C_hex", so one mask bit switches both classes of a pair; the
// no-break spaces (0xA0) in their texts are the module's own.
const KormetCategoryDesc kTraceClasses[] = {
    {0x00000001, "FDX", "v32bis/v22bis/v23 full trace"},
    {0x00000002, "FDX2", "v32bis/v22bis/v23 short trace"},
    {0x00000010, "HDLC", "wrongly received HDLC frames"},
    {0x00000020, "HDLC2", "correctly received HDLC frames"},
    {0x00000100, "LAPM", "v42/v42bis main events (start, stop, etc)"},
    {0x00000200, "LAPM2", "LAPM events (frames, etc)"},
    {0x00000400, "LAPM3", "LAPM counts (N(R), N(S))"},
    {0x00000800, "LAPM4", "LAPM hex code"},
    {0x00001000, "PORT", "reserved for COM-port interface"},
    {0x00020000, "ASYNC", "asynchronous to synchronous converter (events and data)"},
    {0x00100000, "MDM", "main SWM events (stat,stop,connect,disconnect)"},
    {0x00200000, "MDM2", "SMW<-->v32bis internal interface"},
    {0x00400000, "MDM3", "some additional events"},
    {0x00800000, "MDM4", "SWM<-->CAPI data flow (DataReq,DataConf,DataInd)"},
    {0x01000000, "CAPI", "full SWM/CAPI trace"},
    {0x02000000, "C_hex", "SWM/CAPI messages as hex"},
    {0x04000000, "C_sym", "SMW/CAPI events in symbolic form"},
    {0x08000000, "C_com", "CAPI state"},
    {0x01000000, "WRAP", "Rax environment/SWM\xA0 interface"},
    {0x02000000, "WRAP2", "Rax\xA0" "environment <--> SWM data flow events"},
    {0x10000000, "ERR", "trace of error situations in SWM"},
};

const LogActionDesc kTraceActions[] = {
    {1, 0, "about", "shows driver version"},
};

// The debug command is offered to monitors but has nothing to do.
void IgnoreTraceAction(ULONG, ULONG, ULONG, ULONG, ULONG) {}

// Null while the module is not registered. Trace calls come from several
// threads while system start and exit set it.
std::atomic<LogComponentHandle> traceHandle{nullptr};

}  // namespace

ULONG TraceRegister() {
  // The loader fills every slot of a loaded driver; an empty one is a
  // debug-log driver that is not there at all.
  if (kormetImports.KormetRegister == nullptr) {
    return KORMET_NOT_LOADED;
  }
  LogComponentHandle handle = nullptr;
  const ULONG result =
      kormetImports.KormetRegister("uvcore", "pas", sizeof kTraceClasses / sizeof kTraceClasses[0], kTraceClasses,
                                   sizeof kTraceActions / sizeof kTraceActions[0], kTraceActions, IgnoreTraceAction,
                                   &handle);
  if (result == KORMET_OK) {
    traceHandle = handle;
  }
  return result;
}

void TraceDeregister() {
  const LogComponentHandle handle = traceHandle.exchange(nullptr);
  if (handle != nullptr) {
    kormetImports.KormetDeRegister(handle);
  }
}

void TraceWrite(ULONG classMask, const char* text) {
  const LogComponentHandle handle = traceHandle;
  if (handle != nullptr) {
    kormetImports.KormetPrintf(handle, classMask, "%s", text);
  }
}

void TraceHexDump(ULONG classMask, const UCHAR* data, ULONG length) {
  const LogComponentHandle handle = traceHandle;
  if (handle != nullptr) {
    kormetImports.KormetHexDump(handle, classMask, data, length, "hex");
  }
}

void InstallTraceSeams() {
  forwardSeams.traceRegister = TraceRegister;
  forwardSeams.traceDeregister = TraceDeregister;
  forwardSeams.traceWrite = TraceWrite;
}
