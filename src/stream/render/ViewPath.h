// How the mirrored screen reaches the window, chosen once per process. A software renderer (or no
// OpenGL at all) draws a shader's work on the CPU, many times dearer than one libswscale
// conversion straight to the view's size: there the decoding thread converts each picture and the
// view paints the image as it is. A real GPU draws the YUV planes itself on a native GL surface.
//
// TV_VIEW_PATH=software|hardware overrides the choice (tests run both paths under the virtual X
// server, whose renderer is a software one).
//
// Threads: current() on the main thread (it may make a probe context); the rest anywhere.
#pragma once

#include <QByteArrayView>
#include <optional>

enum class ViewPath { Software, Hardware };

namespace viewpath {

// True for the renderer strings of Mesa's CPU rasterisers.
bool isSoftwareRenderer(QByteArrayView renderer);
// The choice from an override's text (empty or unknown: no override) and the GL renderer string
// (none when no context could be made).
ViewPath choose(QByteArrayView override, const std::optional<QByteArrayView>& renderer);
// The process's path: made on the first call, the same afterwards.
ViewPath current();
const char* name(ViewPath path);

}  // namespace viewpath
