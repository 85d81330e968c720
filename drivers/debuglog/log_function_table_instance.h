// The driver's LogFunctionTable, handed out by the internal request.
#pragma once

#include "debuglog/log_function_table.h"

extern const LogFunctionTable kLogFunctionTable;
