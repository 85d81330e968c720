// Puts the packet layer into the driver at load: entities 11 and 13, the
// seams of its core, and its start-up defaults.
#pragma once

void InstallX25();
