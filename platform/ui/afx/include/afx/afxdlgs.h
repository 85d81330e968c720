// The class layer's property sheets.
#pragma once

#include "afx/afxwin.h"
#include "afx/property_sheet.h"
