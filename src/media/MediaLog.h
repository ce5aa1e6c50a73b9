// The media module's log call: printf-style like the program's own, and written through the
// program's log (handed over when the module is loaded), so the module keeps no log of its own.
#pragma once

#include <QtGlobal>

#include "foundation/ModuleLog.h"

namespace MediaLog {

// The module's log, given the host's log function when the module is loaded.
inline ModuleLog log;

}  // namespace MediaLog

#define MEDIA_LOG(...) MediaLog::log.print(__LINE__, Q_FUNC_INFO, __VA_ARGS__)
