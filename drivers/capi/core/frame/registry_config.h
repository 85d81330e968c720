// The driver's configuration from the registry: the driver-wide values, the
// list of controllers and each controller's board and line values. Read once
// while the driver starts.
#pragma once

#include "controller_config.h"
#include "driver_settings.h"
#include "ntdef.h"
#include "registry_query.h"

struct CapiDeviceExtension;
struct DetectionState;

// Results of GetRegistryConfig.
enum : ULONG {
  REGISTRY_CONFIG_OK = 0,
  REGISTRY_CONFIG_UNKNOWN = 1,
  REGISTRY_CONFIG_READ_ERROR = 2,
  REGISTRY_CONFIG_INVALID_DATA = 3,
  REGISTRY_CONFIG_INVALID_CARD_TYPE = 4,
  REGISTRY_CONFIG_INVALID_CARD_CLASS = 5,
  REGISTRY_CONFIG_NOT_DETECTED = 6,
  REGISTRY_CONFIG_NOT_INITIALISED = 7,
};

inline constexpr ULONG kFirstLinePathBytes = 80;

// InitialBreakpoint (default 0) and SilentOperation (default 1) of the
// driver key's "Parameters"; both 0 and false when that cannot be read.
bool ReadDriverParameters(PCUNICODE_STRING registryPath, DriverSettings* settings);

// The absolute path of the n-th (from 1) key named by "Controllers"; false
// when the list is missing, empty or shorter, or the path does not fit.
bool QueryControllerValues(KeyPath* path, PCUNICODE_STRING registryPath, ULONG n);

// Appends "CAPI20" and the n-th controller's CapiDevice value in decimal to
// `name`; false when there is no such controller, its CapiDevice cannot be
// read or lies above 99999, or the name does not fit.
bool GetControllerDeviceName(PUNICODE_STRING name, PCUNICODE_STRING registryPath, ULONG n);

// The board values of the n-th controller and its line 1 into `config`:
// REGISTRY_CONFIG_OK, _READ_ERROR, _INVALID_CARD_TYPE or _INVALID_CARD_CLASS.
// `detect` says whether the card kind is one the board detection looks for.
ULONG ReadControllerConfig(ControllerConfig* config, PCUNICODE_STRING registryPath, ULONG n, bool* detect);

// The result of the board detection as a GetRegistryConfig result: a result
// already set stays; 0 leaves it, 1, 2 and 4 give _NOT_DETECTED, 3 gives
// _NOT_INITIALISED.
void MapDetectionResult(ULONG detection, ULONG* result);

// ReadControllerConfig into the extension's ControllerConfig, then the board
// detection for the kinds that detect.
ULONG GetRegistryConfig(CapiDeviceExtension* extension, PCUNICODE_STRING registryPath, ULONG n,
                        DetectionState* detectionState);

// The first controller's key name followed by "\Parameters\Line1" (that
// suffix only when the name is not empty); the field stays untouched when
// the list has no entry. A name too long for the field is cut, the suffix
// then left out, so the field always ends in its zero.
void StoreFirstLinePath(char (&firstLinePath)[kFirstLinePathBytes], PCUNICODE_STRING registryPath);
