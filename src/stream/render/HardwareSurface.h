// The hardware view path's drawing surface: a native OpenGL surface filling its view that draws
// the three planes of a 4:2:0 picture from single-channel textures, with a fragment shader doing
// the BT.601 video-range YUV→RGB conversion and no read-back; the textures are re-specified only
// when the picture size changes. Its context is remade when the view moves into another top-level
// window (full screen).
//
// The GL view module implements it (foundation/GLViewModule.h), so Qt's OpenGL libraries are
// mapped only for a view on the hardware path. The surface is a widget, a child of the view that
// made it: the view's deletion deletes it. It emits the signal frameSwapped() after each frame it
// hands to the window (a QOpenGLWidget's).
//
// Threads: the main thread only.
#pragma once

#include <QImage>

#include "stream/decode/DecodedPicture.h"

class QOpenGLContext;
class QWidget;

class HardwareSurface {
public:
    virtual ~HardwareSurface() = default;

    virtual QWidget* widget() = 0;
    // The picture to draw (kept for redraws); drawn at the next paint.
    virtual void setPicture(PicturePtr picture) = 0;
    // Turned a quarter clockwise (the picture's top-left corner at the top right).
    virtual void setTurned(bool turned) = 0;
    // Draws into the surface's framebuffer now and waits for the GPU.
    virtual void drawAndFinish() = 0;
    // Null until the surface is first shown.
    virtual QOpenGLContext* context() const = 0;
    virtual void makeCurrent() = 0;
    virtual void doneCurrent() = 0;
    virtual QImage grabFramebuffer() = 0;

    // Sizes of the last uploaded planes, how many times the textures were (re)specified, and how
    // many frames showed a picture.
    virtual int planeWidth(int plane) const = 0;
    virtual int planeHeight(int plane) const = 0;
    virtual int textureAllocations() const = 0;
    virtual int picturesDrawn() const = 0;
};

// The GL view module's export "tv_glview_create_surface": a new surface, a child of `parent`.
using CreateHardwareSurface = HardwareSurface* (*)(QWidget* parent);
inline constexpr const char* kCreateHardwareSurfaceSymbol = "tv_glview_create_surface";
