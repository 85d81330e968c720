// Statuses the driver returns that the kernel's own list does not carry.
#pragma once

#include "ntstatus.h"

#ifndef STATUS_DEVICE_CONFIGURATION_ERROR
#define STATUS_DEVICE_CONFIGURATION_ERROR ((NTSTATUS)0xC0000182L)
#endif
