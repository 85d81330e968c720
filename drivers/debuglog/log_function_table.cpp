/*
 * Fills a constant table with the driver's log entry points, its own size first; the initialisers
 * go by position, so their order must follow the members of LogFunctionTable.
 */
#include "debuglog/log_exports.h"
#include "log_function_table_instance.h"

const LogFunctionTable kLogFunctionTable = {
    sizeof(LogFunctionTable), LogInit,          LogRelease,
    LogVPrint,                LogVData,         LogVFatal,
    LogVError,                LogVWarning,      LogFctStart,
    LogFctStop,               bCheckLogCondition, LogVDirect,
    LogRegisterActions,       LogSetComponentBitMask, LogSetLevel,
    KormetRegister,           KormetDeRegister, KormetSetCategoryMask,
    KormetGetCategoryMask,    KormetSetDebugOutput, KormetVPrintf,
    KormetHexDump,            KormetPPPDecode,  KormetVQuickPrintf,
    0,
};
