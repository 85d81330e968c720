// The registry of D-channel layer instances and the delivery of stack
// messages to them. An instance id is the class key (class << 8) with the
// registry slot in its low byte; slot 0 is the environment instance, id 0,
// which answers the registry primitives.
#pragma once

#include "ntdef.h"
#include "stack_message.h"

inline constexpr ULONG LAYER_REGISTRY_SLOTS = 32;

inline constexpr USHORT LAYER_CLASS_ENV = 0x0000;
inline constexpr USHORT LAYER_CLASS_L1 = 0x0100;
inline constexpr USHORT LAYER_CLASS_L2 = 0x0200;
inline constexpr USHORT LAYER_CLASS_L3 = 0x0300;
inline constexpr USHORT LAYER_CLASS_MGMT = 0x0500;
inline constexpr USHORT LAYER_CLASS_END = 0xFF00;

// Registry primitives.
inline constexpr USHORT LAYER_CREATE = 0xFFF0;       // parameter: class key
inline constexpr USHORT LAYER_DESTROY = 0xFFF1;      // parameter: instance id
inline constexpr USHORT INSTANCE_CREATE = 0xFFF2;    // to the class handler; parameter: the new id
inline constexpr USHORT INSTANCE_DESTROY = 0xFFF3;   // to the instance handler
inline constexpr USHORT LAYER_DESTROY_ALL = 0xFFF5;
inline constexpr USHORT LAYER_GET_CONTEXT = 0xFFF6;  // parameter: instance id

// Results that are not instance ids.
inline constexpr ULONG_PTR LAYER_CLASS_NOT_LISTED = 0xFFFFFF00;
inline constexpr ULONG_PTR LAYER_REGISTRY_FULL = 0xFFFFFF01;
inline constexpr ULONG_PTR ENV_PRIMITIVE_UNKNOWN = 0xFFFFF000;
inline constexpr ULONG_PTR STACK_NOT_DELIVERED = 0xFFFFFFFF;

struct LayerRegistryEntry {
  USHORT active;  // 1 = in use
  USHORT classKey;
  USHORT creationValue;  // low 16 bits of LAYER_CREATE's data word; not read
  USHORT instanceId;
  ULONG_PTR context;
  LayerHandler handler;
};

// Only the environment entry in use. Installed class handlers stay.
void LayerRegistryInit();

// The handler of layer class 1, installed by layer 1 when the driver loads;
// null takes the class out again. Instances created before keep theirs.
void LayerClassInstallL1(LayerHandler handler);

// Whether a LAYER_CREATE result is an instance id. The failure codes look
// like ids in their low 16 bits and must never be used as one.
constexpr bool IsLayerInstanceId(ULONG_PTR result) { return result <= 0xFFFF; }

// The new id, LAYER_CLASS_NOT_LISTED for a class the driver does not have
// (or whose code is not in the driver yet), LAYER_REGISTRY_FULL with 31 live
// instances. The class handler gives the context (INSTANCE_CREATE).
ULONG_PTR LayerCreateInstance(USHORT classKey, USHORT creationValue = 0);

// Destroys a live instance (INSTANCE_DESTROY to its handler) and clears its
// entry; an id that names no live instance changes nothing. Always 0.
ULONG LayerDestroyInstance(USHORT instanceId);

// Every live instance but the environment, in slot order. Always 0.
ULONG LayerDestroyAll();

// The instance's context; 0 for an id that names no live instance.
ULONG_PTR LayerGetContext(USHORT instanceId);

// The handler's result, or STACK_NOT_DELIVERED (nothing called) for an id
// whose slot is out of range, free or of another class.
ULONG_PTR StackDeliver(const StackMessage* message);

// Delivers at once, in the caller's context.
ULONG_PTR StackSend(USHORT instanceId, USHORT primitive, USHORT parameter, ULONG_PTR data);

// Class 0: the registry primitives; ENV_PRIMITIVE_UNKNOWN for any other.
ULONG_PTR EnvEntity(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR data);

// A copy of an entry, for the counter device and the tests.
LayerRegistryEntry LayerRegistryEntryAt(ULONG slot);
