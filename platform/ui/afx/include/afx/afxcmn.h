// The class layer's common controls and the resizing anchors.
#pragma once

#include "afx/afxwin.h"
#include "afx/control_anchors.h"
#include "afx/controls.h"
