// The Win32 API as the system's user-mode programs and libraries see it.
// Module loading and the service control manager are the machine's; their
// headers join here.
#pragma once

#include "win32/base_types.h"
#include "win32/console.h"
#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/event_log.h"
#include "win32/file_io.h"
#include "win32/files.h"
#include "win32/format_message.h"
#include "win32/handles.h"
#include "win32/heap.h"
#include "win32/processes.h"
#include "win32/registry.h"
#include "win32/resources.h"
#include "win32/synchronization.h"
#include "win32/threads.h"
#include "win32/time.h"
#include "win32/version.h"
#include "win32/version_info.h"

#include "libloader.h"
#include "win32/nls.h"
#include "service_control_manager.h"
