// What the D-channel layers exchange: a message to an instance, and the
// handler of a layer class that receives it.
#pragma once

#include "ntdef.h"

// The data word carries a value or an address, by primitive.
struct StackMessage {
  USHORT instanceId;
  USHORT primitive;
  USHORT parameter;
  ULONG_PTR data;
};

// (instance context, primitive, parameter, data). A class handler answers
// INSTANCE_CREATE with the new instance's context, an address.
using LayerHandler = ULONG_PTR (*)(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data);
