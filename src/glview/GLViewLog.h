// The GL view module's log call: printf-style like the program's own, and written through the
// program's log (handed over when the module is loaded), so the module keeps no log of its own.
#pragma once

#include <QtGlobal>

#include "foundation/GLViewModule.h"

namespace GLViewLog {

// Keeps the host's services for the module's lifetime; false when they do not match.
bool setHost(const GLViewModule::Host* host);

void write(int line, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace GLViewLog

#define GLVIEW_LOG(...) GLViewLog::write(__LINE__, Q_FUNC_INFO, __VA_ARGS__)
