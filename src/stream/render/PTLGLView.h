// The view inside the phone-screen window that shows the mirrored screen. It takes one of two
// paths, chosen once per process (ViewPath):
//
// - Software (a CPU renderer, or no OpenGL): the decoding thread converts each picture with
//   libswscale straight to the view's device pixels (scaleTarget(): the size and turn the view
//   last told it), and the view paints that image as it is. A repaint without a new picture
//   paints the cached image; only when the view's size or turn changed under a shown picture is
//   it converted again, here.
// - Hardware: a native OpenGL surface (an OpenGL widget filling the view) draws the three planes
//   of the 4:2:0 picture from single-channel textures with a fragment shader doing the BT.601
//   video-range YUV→RGB conversion, with no read-back. The textures are re-specified only when
//   the picture size changes. An OpenGL widget rather than a window in a container: the
//   connecting, pause and tip overlays and the input surface lie over the video as sibling
//   widgets, and nothing can lie over a native child window. The surface comes from the GL view
//   module (HardwareSurface.h); when the module cannot be loaded the view logs why and takes the
//   software path, so the mirrored screen is still drawn.
//
// Either way the line stride of each plane is honoured, so the padding at the end of the
// decoder's lines is never drawn, and the picture is drawn upright unless the window shows the
// phone turned a quarter (setQuarterTurn), when it is turned clockwise.
//
// Threads: the main thread only, except scaleTarget()'s object (read by the decoding thread).
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "stream/decode/DecodedPicture.h"
#include "stream/render/PictureScaler.h"
#include "stream/render/ViewPath.h"

class HardwareSurface;
class QOpenGLContext;

class PTLGLView : public QWidget {
    Q_OBJECT
public:
    // On the process's path (viewpath::current()), or on `path`; the software path when the
    // hardware path's module cannot be loaded (path() says which the view took).
    explicit PTLGLView(QWidget* parent = nullptr);
    PTLGLView(ViewPath path, QWidget* parent = nullptr);
    ~PTLGLView() override;

    ViewPath path() const { return path_; }

    // Draws one picture (kept for redraws). The orientation is not used: the window's turn is
    // the view's quarter turn.
    void renderYuvImage(int orientation, PicturePtr picture);
    // Draws one picture with the image the decoding side made of it for this view (software
    // path; null when there is none, and then it is converted here).
    void showPicture(PicturePtr picture, std::shared_ptr<const ScaledPicture> image);

    // Software path: where the decoding side converts to. Null on the hardware path.
    std::shared_ptr<ScaleTarget> scaleTarget() const { return target_; }

    // Converts (software) or uploads and draws (hardware) the current picture at once and waits
    // for it; for measurements. Answers the milliseconds spent.
    double drawNowAndWait();

    // Software: always; hardware: once the surface has its context (after it is first shown).
    bool isValid() const;
    // The surface's context; null on the software path.
    QOpenGLContext* context() const;
    void makeCurrent();
    void doneCurrent();
    // The current picture as the window shows it, in device pixels.
    QImage grabFramebuffer();

    // Hardware path figures: sizes of the last uploaded planes, and how many times the textures
    // were (re)specified (once per picture size).
    int planeWidth(int plane) const;
    int planeHeight(int plane) const;
    int textureAllocations() const;
    // Paints that showed a picture (a new one or the kept one).
    int picturesDrawn() const;

signals:
    // A frame was drawn and handed to the window.
    void frameSwapped();

protected:
    // The window shows the phone turned a quarter: the picture is turned clockwise.
    void setQuarterTurn(bool turned);
    bool quarterTurn() const { return turned_; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ImageTarget currentTarget() const;
    // Software path: the image of the current picture at the view's current target, converted
    // here when the decoding side's image does not fit it (or there is none); null without one.
    const ScaledPicture* fittingImage();
    void tellTarget();

    ViewPath path_;
    bool turned_ = false;
    int picturesDrawn_ = 0;
    PicturePtr picture_;
    // Software path.
    std::shared_ptr<ScaleTarget> target_;
    std::shared_ptr<const ScaledPicture> image_;
    PictureScaler scaler_;  // for conversions made here, apart from the decoding thread's
    // Hardware path: a child widget, deleted with the view.
    HardwareSurface* surface_ = nullptr;
};
