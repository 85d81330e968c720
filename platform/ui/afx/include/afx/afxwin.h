// The class layer's core: strings, windows, dialogs, data exchange, the
// application object and threads.
#pragma once

#include "afx/cstring.h"
#include "afx/data_exchange.h"
#include "afx/dialog.h"
#include "afx/win_app.h"
#include "afx/wnd.h"
#include "ui/resources.h"
