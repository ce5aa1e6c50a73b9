#include "glview/GLViewLog.h"

#include "foundation/ModuleLog.h"

namespace GLViewLog {
namespace {

ModuleLog hostLog;

}  // namespace

bool setHost(const GLViewModule::Host* host) {
    return hostLog.setHost(host);
}

void write(int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    hostLog.write(line, function, format, args);
    va_end(args);
}

}  // namespace GLViewLog
