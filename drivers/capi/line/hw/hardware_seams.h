// The message kernel's synchronised register wrappers run their target
// inside SyncCall; the targets are the plain slots of the controller's own
// access table.
#pragma once

void InstallHardwareSeams();
