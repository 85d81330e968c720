/*
 * Connects the X.25 layer to the rest of the driver by filling its seams and registering its
 * entities, including the D-channel packet link.
 */
#include "x25_install.h"

#include "entity_dispatch.h"
#include "forward_seams.h"
#include "ncci.h"
#include "x25_b3_glue.h"
#include "x25_core.h"
#include "x25_d_packet_link.h"
#include "x25_entity.h"
#include "x25_scheduler.h"
#include "x25_seams.h"

namespace {

NcciRecord* ConnectionById(UCHAR connectionId) { return NcciFindById(connectionId); }

USHORT ConnectionNcci(NcciRecord* connection) {
  // Gives 0 once a CAPI record exists, otherwise the upper word: 0x00020101 gives 2.
  return connection->capiRecord != nullptr ? 0 : static_cast<USHORT>(connection->ncci >> 16);
}

}  // namespace

void InstallX25() {
  forwardSeams.x25InitDefaults = X25InitDefaults;
  // Clears earlier replacements too, so tests set theirs after this call.
  x25Seams = {};
  x25Seams.connectionById = ConnectionById;
  x25Seams.lowerEntity = [](NcciRecord* connection) { return X25LowerEntity(connection); };
  x25Seams.connectionNcci = ConnectionNcci;
  x25Seams.userIndication = X25UserIndication;
  x25Seams.linkRequest = X25LinkRequest;
  EntityInstall(ENTITY_X25, X25Entity);
  EntityInstall(ENTITY_X25_SCHEDULER, X25SchedulerEntity);
  DPacketRecordsInit();
  EntityInstall(ENTITY_D_PACKET_LINK, DPacketLinkEntity);
}
