// Module Wyx: the debug-log kernel driver and its 23 exports, by name and
// ordinal.
#include "debuglog/log_exports.h"
#include "framework/driver.h"
#include "ntctl/module_abi.h"

namespace {

// Gives a function of any signature as the untyped pointer that the table and the descriptor hold;
// the cast relies on a code address fitting a void*, as it does on Windows.
void* Address(auto function) { return reinterpret_cast<void*>(function); }

// Ordinals run from 1 to 23 without a gap. An importer that binds by ordinal depends on the number
// alone, so an existing row must keep its number and a new export takes the next one.
const ntctl::ModuleExport kExports[] = {
    {"LogData", 1, Address(LogData)},
    {"LogDirect", 2, Address(LogDirect)},
    {"LogError", 3, Address(LogError)},
    {"LogFatal", 4, Address(LogFatal)},
    {"LogFctStart", 5, Address(LogFctStart)},
    {"LogFctStop", 6, Address(LogFctStop)},
    {"LogInit", 7, Address(LogInit)},
    {"LogPrint", 8, Address(LogPrint)},
    {"LogRegisterActions", 9, Address(LogRegisterActions)},
    {"LogRelease", 10, Address(LogRelease)},
    {"LogSetComponentBitMask", 11, Address(LogSetComponentBitMask)},
    {"LogSetLevel", 12, Address(LogSetLevel)},
    {"LogWarning", 13, Address(LogWarning)},
    {"KormetDeRegister", 14, Address(KormetDeRegister)},
    {"KormetGetCategoryMask", 15, Address(KormetGetCategoryMask)},
    {"KormetHexDump", 16, Address(KormetHexDump)},
    {"KormetPPPDecode", 17, Address(KormetPPPDecode)},
    {"KormetPrintf", 18, Address(KormetPrintf)},
    {"KormetQuickPrintf", 19, Address(KormetQuickPrintf)},
    {"KormetRegister", 20, Address(KormetRegister)},
    {"KormetSetCategoryMask", 21, Address(KormetSetCategoryMask)},
    {"KormetSetDebugOutput", 22, Address(KormetSetDebugOutput)},
    {"bCheckLogCondition", 23, Address(bCheckLogCondition)},
};

// The export count is worked out from the array's size, so a row added to kExports is counted
// without a change here.
const ntctl::ModuleDescriptor kDescriptor = {
    ntctl::kModuleAbiVersion,
    "Wyx",
    ntctl::ModuleKind::KernelDriver,
    Address(DriverEntry),
    kExports,
    sizeof(kExports) / sizeof(kExports[0]),
    nullptr,
    0,
};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(kDescriptor)
