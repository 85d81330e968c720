// Calls from the kernel into parts of the driver that are not built yet.
// Each seam is null until the part that owns the call fills it. A null seam
// without a result is skipped; one whose caller needs a result stops the
// machine naming it, since any answer in its place would be made up.
#pragma once

#include "buffer_descriptor.h"
#include "ntdef.h"
#include "stack_message.h"

struct AdapterRecord;
struct NcciRecord;

struct ForwardSeams {
  // Trace module: registration and one line under a class mask.
  ULONG (*traceRegister)();
  void (*traceDeregister)();
  void (*traceWrite)(ULONG classMask, const char* text);

  // CAPI layer: the application table and its CIP table; the stack thread's
  // poll that completes pending reads of applications with queued messages
  // (runs holding the stack mutex).
  void (*appTableInit)();
  void (*applicationPoll)();

  // Layer classes 2, 3 and 5 of the layer registry, entered in the stack
  // thread.
  LayerHandler l2Entity;
  LayerHandler l3Entity;
  LayerHandler mgmtEntity;

  // The controller record's start-up steps and look-ups.
  void (*initAdapterState)(AdapterRecord* controller);
  void (*initBchCallbacks)(AdapterRecord* controller);
  void (*createDChannelStack)(AdapterRecord* controller);
  PVOID (*layer1Context)(AdapterRecord* controller);
  void (*x25InitDefaults)();

  // Hardware access table slots and chip work; all run inside SyncCall.
  void (*isacWrite)(USHORT port, USHORT reg, UCHAR value, AdapterRecord* controller);
  UCHAR (*isacRead)(USHORT port, USHORT reg, AdapterRecord* controller);
  void (*hscxWrite)(USHORT port, USHORT reg, USHORT value, AdapterRecord* controller);
  UCHAR (*hscxRead)(USHORT port, USHORT reg, AdapterRecord* controller);
  // The board register slots take the controller's board port themselves.
  void (*boardWrite)(USHORT reg, UCHAR value, AdapterRecord* controller);
  UCHAR (*boardRead)(USHORT reg, AdapterRecord* controller);
  USHORT (*l1ChipSetup)(PVOID layer1, ULONG value);
  void (*l1ChipQuiet)(AdapterRecord* controller);
  void (*hscxInitChip)(AdapterRecord* controller);

  // The software framing entity of B channels.
  void (*softFramingEntity)(NcciRecord* connection, USHORT primitive, ULONG_PTR data);
};

extern ForwardSeams forwardSeams;
