#include "no_data_b1_entity.h"

#include "lapb_primitives.h"
#include "lapb_stack_access.h"
#include "ncci_record.h"
#include "sync_wrappers.h"

namespace {

void PostUp(const BchChannelRecord& channel, NcciRecord* connection, USHORT primitive, ULONG_PTR data = 0) {
  lapbStack.post(channel.upperEntity, connection, primitive, data);
}

void FreeParameter(ULONG_PTR parameter) {
  if (parameter != 0) SyncHeapFree(reinterpret_cast<void*>(parameter));
}

}  // namespace

void NoDataB1Entity(BchChannelRecord& channel, NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  switch (primitive) {
    case BL_ACTIVATE:
      if (channel.active != 0) return;
      channel.upperEntity = lapbStack.bindingEntry(connection, BINDING_ABOVE_B1);
      if (channel.quietActivation == 0) PostUp(channel, connection, BL_ESTABLISH_IND);
      channel.active = 1;
      return;
    case BL_SHUTDOWN:
      if (channel.active == 0) return;
      channel.connection = nullptr;
      channel.active = 0;
      return;
    case BL_ESTABLISH_REQ:
      PostUp(channel, connection, BL_ESTABLISH_CONF);
      FreeParameter(parameter);
      return;
    case BL_RELEASE_REQ:
      PostUp(channel, connection, BL_RELEASE_CONF);
      FreeParameter(parameter);
      return;
    case BL_RESET_REQ:
      // The NCCI entity makes a RESET_B3_IND of a reset confirmation and of
      // a reset indication alike: one of them, so the application gets one.
      PostUp(channel, connection, BL_RESET_IND);
      FreeParameter(parameter);
      return;
    case BL_DATA_REQ:
      // Confirmed so that the layer above frees the block and stops counting
      // it; nothing is sent on this channel.
      PostUp(channel, connection, BL_DATA_CONF, parameter);
      return;
    default:
      return;
  }
}

void NoDataB1ConnectionEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  if (connection->bchChannel != nullptr) NoDataB1Entity(*connection->bchChannel, connection, primitive, parameter);
}
