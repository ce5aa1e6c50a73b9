// The GL view module's exports: the host's services in, a new hardware surface out
// (stream/render/HardwareSurface.h).
#include "foundation/GLViewModule.h"
#include "glview/GLViewLog.h"
#include "glview/GLViewSurface.h"

#define TV_GLVIEW_EXPORT extern "C" __attribute__((visibility("default")))

TV_GLVIEW_EXPORT bool tv_glview_init(const GLViewModule::Host* host) {
    return GLViewLog::log.setHost(host);
}

TV_GLVIEW_EXPORT HardwareSurface* tv_glview_create_surface(QWidget* parent) {
    return new GLViewSurface(parent);
}
