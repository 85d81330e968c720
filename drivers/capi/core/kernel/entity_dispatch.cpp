/*
 * Routes a message to its entity's handler through a table indexed by entity number. The handler
 * runs in the calling thread with the connection's mutex held, whether the message comes from
 * EntitySend or from a queue.
 */
#include "entity_dispatch.h"

#include <array>

#include "ncci_record.h"
#include "trace_error.h"
#include "trace_sprintf.h"

namespace {

std::array<EntityHandler, ENTITY_LAST + 1> handlers{};

// Also keeps numbers above 21 from indexing past the table's 22 slots.
bool HasNoEntity(USHORT entity) { return entity < ENTITY_FIRST || entity > ENTITY_LAST || entity == 14 || entity == 18; }

void TraceUninstalled(const EntityMessage* message) {
  std::array<char, 80> line;
  TraceSprintf(CapiDriverFormatProfile, line, "EntityDispatch: entity %u not in the driver, primitive %u dropped",
               message->entity, message->primitive);
  TraceError(line.data());
}

}  // namespace

void EntityInstall(USHORT entity, EntityHandler handler) {
  if (!HasNoEntity(entity)) handlers[entity] = handler;
}

void EntityUninstallAll() { handlers.fill(nullptr); }

void EntityDispatch(const EntityMessage* message) {
  if (HasNoEntity(message->entity)) return;
  const EntityHandler handler = handlers[message->entity];
  if (handler == nullptr) {
    TraceUninstalled(message);
    return;
  }
  NcciRecord* connection = message->connection;
  // Waits without a time limit. A kernel mutex may be taken again by its owner, so a handler can
  // send to another entity of the same connection.
  KeWaitForSingleObject(&connection->mutex, Executive, KernelMode, FALSE, nullptr);
  handler(connection, message->primitive, message->data);
  KeReleaseMutex(&connection->mutex, FALSE);
}

void EntitySend(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  const EntityMessage message{entity, primitive, connection, data};
  EntityDispatch(&message);
}
