// Puts the packet layer into the driver at load: entities 11, 13 and 16,
// the seams of its core, and its start-up defaults.
#pragma once

void InstallX25();
