#include "stream/render/ViewPath.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <array>

#include "foundation/VynDeskLogger.h"

namespace viewpath {

bool isSoftwareRenderer(QByteArrayView renderer) {
    static constexpr std::array<const char*, 4> kNames{"llvmpipe", "softpipe", "swrast",
                                                       "software rasterizer"};
    const QByteArray lower = renderer.toByteArray().toLower();
    for (const char* name : kNames) {
        if (lower.contains(name)) {
            return true;
        }
    }
    return false;
}

ViewPath choose(QByteArrayView override, const std::optional<QByteArrayView>& renderer) {
    if (override == "software") {
        return ViewPath::Software;
    }
    if (override == "hardware") {
        return ViewPath::Hardware;
    }
    if (!renderer || isSoftwareRenderer(*renderer)) {
        return ViewPath::Software;
    }
    return ViewPath::Hardware;
}

namespace {

// The renderer of a context made like the view's; none when there is no OpenGL.
std::optional<QByteArray> probeRenderer() {
    QOffscreenSurface surface;
    surface.setFormat(QSurfaceFormat::defaultFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(surface.requestedFormat());
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QByteArray> renderer;
    if (text) {
        renderer = QByteArray(text);
    }
    context.doneCurrent();
    return renderer;
}

}  // namespace

ViewPath current() {
    static const ViewPath path = [] {
        const QByteArray override = qgetenv("TV_VIEW_PATH");
        std::optional<QByteArray> renderer;
        if (override != "software" && override != "hardware") {
            renderer = probeRenderer();
        }
        const ViewPath chosen =
            choose(override, renderer ? std::optional<QByteArrayView>(*renderer) : std::nullopt);
        VYN_LOG("view path: %s (renderer %s%s)", name(chosen), renderer ? renderer->constData() : "none",
                override.isEmpty() ? "" : ", set by TV_VIEW_PATH");
        return chosen;
    }();
    return path;
}

const char* name(ViewPath path) {
    return path == ViewPath::Software ? "software" : "hardware";
}

}  // namespace viewpath
