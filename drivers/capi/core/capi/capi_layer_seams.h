// Calls from the CAPI layer into parts of the driver that are not built
// yet: the connection handlers, the adapter's hardware
// steps and the device layer's read completion.
// Each is null until its part fills it. A null seam whose caller needs an
// answer stops the machine naming it; one without an answer is skipped.
#pragma once

#include "ntdef.h"

struct AdapterRecord;
struct AppRecord;
struct CalContext;
struct CapiDeviceExtension;
struct ControllerConfig;
struct PlciRecord;

// A put handler: the application, the message and its length; the put's answer.
using CapiRequestHandler = USHORT (*)(AppRecord* application, const UCHAR* message, USHORT length);

struct CapiLayerSeams {

  // What the layer reads of the adapter record and the line configuration.
  USHORT (*controllerNumber)(AdapterRecord* adapter);
  // The request's controller is the adapter's and its board is present.
  BOOLEAN (*controllerPresent)(ULONG controller);
  // The adapter's record when the controller is present, else null.
  AdapterRecord* (*controllerRecord)(ULONG controller);
  const char* (*cardIdText)(AdapterRecord* adapter);
  ULONG (*codingLaw)();

  // The hardware steps of the controller's start and stop.
  ULONG (*initCardHardware)(ControllerConfig* configuration, CalContext* context);
  ULONG (*initPcCard)(CalContext* context, ControllerConfig* configuration);
  USHORT (*testInterrupt)(CalContext* context);
  void (*startPresencePoll)(CalContext* context);
  ULONG (*deinitCardHardware)(ControllerConfig* configuration, CalContext* context);

  // The device layer: completes the pending reads of a device; true when
  // a message was delivered. Runs holding the stack mutex.
  BOOLEAN (*completePendingReads)(CapiDeviceExtension* device);
};

extern CapiLayerSeams capiLayerSeams;
