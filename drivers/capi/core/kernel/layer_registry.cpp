#include "layer_registry.h"

#include "forward_seams.h"

namespace {

// Installed by layer 1 when the driver loads: its handler runs the layer
// under SyncCall, since layer 1 shares its state with the interrupt service.
LayerHandler layer1Handler;

// A class's handler is looked up when an instance is created: the classes
// whose code comes with later parts of the driver have none until then.
struct LayerClassRow {
  USHORT key;
  LayerHandler (*handler)();
};

constexpr LayerClassRow LayerClassList[] = {
    {LAYER_CLASS_ENV, []() -> LayerHandler { return EnvEntity; }},
    {LAYER_CLASS_L1, [] { return layer1Handler; }},
    {LAYER_CLASS_L2, [] { return forwardSeams.l2Entity; }},
    {LAYER_CLASS_L3, [] { return forwardSeams.l3Entity; }},
    {LAYER_CLASS_MGMT, [] { return forwardSeams.mgmtEntity; }},
    {LAYER_CLASS_END, nullptr},
};

// The environment's entry is there from load on: nothing else sets it up
// before the D-channel stack asks it for instances.
LayerRegistryEntry layerRegistry[LAYER_REGISTRY_SLOTS] = {{1, LAYER_CLASS_ENV, 0, 0, 0, EnvEntity}};

const LayerClassRow* FindClass(USHORT key) {
  for (const LayerClassRow* row = LayerClassList; row->key != LAYER_CLASS_END; ++row) {
    if (row->key == key) {
      return row;
    }
  }
  return nullptr;
}

// The entry of a live instance with exactly this id, or null.
LayerRegistryEntry* LiveEntry(USHORT instanceId) {
  const ULONG slot = instanceId & 0xFF;
  if (slot >= LAYER_REGISTRY_SLOTS) {
    return nullptr;
  }
  LayerRegistryEntry& entry = layerRegistry[slot];
  if (entry.active != 1 || entry.instanceId != instanceId || entry.classKey != (instanceId & 0xFF00)) {
    return nullptr;
  }
  return &entry;
}

}  // namespace

void LayerClassInstallL1(LayerHandler handler) { layer1Handler = handler; }

void LayerRegistryInit() {
  for (LayerRegistryEntry& entry : layerRegistry) {
    entry = {};
  }
  layerRegistry[0] = {1, LAYER_CLASS_ENV, 0, 0, 0, EnvEntity};
}

ULONG_PTR LayerCreateInstance(USHORT classKey, USHORT creationValue) {
  const LayerClassRow* row = FindClass(classKey);
  const LayerHandler handler = row != nullptr ? row->handler() : nullptr;
  if (handler == nullptr) {
    return LAYER_CLASS_NOT_LISTED;
  }
  for (ULONG slot = 1; slot < LAYER_REGISTRY_SLOTS; ++slot) {
    LayerRegistryEntry& entry = layerRegistry[slot];
    if (entry.active == 0) {
      const auto id = static_cast<USHORT>(classKey | slot);
      entry = {1, classKey, creationValue, id, 0, handler};
      entry.context = handler(0, INSTANCE_CREATE, id, 0);
      return id;
    }
  }
  return LAYER_REGISTRY_FULL;
}

ULONG LayerDestroyInstance(USHORT instanceId) {
  // Slot 0 is the environment, which is never destroyed.
  LayerRegistryEntry* entry = (instanceId & 0xFF) != 0 ? LiveEntry(instanceId) : nullptr;
  if (entry != nullptr) {
    entry->handler(entry->context, INSTANCE_DESTROY, 0, 0);
    *entry = {};
  }
  return 0;
}

ULONG LayerDestroyAll() {
  for (ULONG slot = 1; slot < LAYER_REGISTRY_SLOTS; ++slot) {
    if (layerRegistry[slot].active == 1) {
      LayerDestroyInstance(layerRegistry[slot].instanceId);
    }
  }
  return 0;
}

ULONG_PTR LayerGetContext(USHORT instanceId) {
  const LayerRegistryEntry* entry = LiveEntry(instanceId);
  return entry != nullptr ? entry->context : 0;
}

ULONG_PTR StackDeliver(const StackMessage* message) {
  const LayerRegistryEntry* entry = LiveEntry(message->instanceId);
  if (entry == nullptr) {
    return STACK_NOT_DELIVERED;
  }
  return entry->handler(entry->context, message->primitive, message->parameter, message->data);
}

ULONG_PTR StackSend(USHORT instanceId, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  const StackMessage message{instanceId, primitive, parameter, data};
  return StackDeliver(&message);
}

ULONG_PTR EnvEntity(ULONG_PTR, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  switch (primitive) {
    case LAYER_CREATE:
      return LayerCreateInstance(parameter, static_cast<USHORT>(data & 0xFFFF));
    case LAYER_DESTROY:
      return LayerDestroyInstance(parameter);
    case LAYER_DESTROY_ALL:
      return LayerDestroyAll();
    case LAYER_GET_CONTEXT:
      return LayerGetContext(parameter);
    default:
      return ENV_PRIMITIVE_UNKNOWN;
  }
}

LayerRegistryEntry LayerRegistryEntryAt(ULONG slot) { return layerRegistry[slot]; }
