/*
 * Registers the handlers of the two entities, and tells from a stack's levels 1 and 2 and the
 * line's current SASStateMask whether the stack is secured.
 */
#include "security_binding.h"

#include "driver_line_settings.h"
#include "entity_dispatch.h"
#include "entity_message.h"
#include "mfr_entity.h"
#include "sec_entity.h"
#include "sec_station_keys.h"

void InstallSecurityEntities() {
  EntityInstall(ENTITY_SECURITY, SecurityEntity);
  EntityInstall(ENTITY_MFR, MfrEntity);
}

bool SecurityStacked(const USHORT (&levels)[STACK_LEVELS]) {
  return levels[1] == ENTITY_LAPB_DISPATCH && levels[2] != ENTITY_X25 &&
         (driverLineSettings.SASStateMask & SAS_LAYER_ON) != 0;
}
