#include "x25_install.h"

#include "forward_seams.h"
#include "x25_core.h"

void InstallX25() { forwardSeams.x25InitDefaults = X25InitDefaults; }
