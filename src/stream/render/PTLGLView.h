// The OpenGL view inside the phone-screen window: it draws one decoded 4:2:0 picture from three
// single-channel textures with a fragment shader doing the BT.601 video-range YUV→RGB
// conversion. The textures live as long as the view's context and are re-specified only when
// the picture size changes; each new picture is uploaded into them. The line stride of each
// plane is honoured, so the padding at the end of the decoder's lines is never drawn.
//
// The view draws into a framebuffer of its own context (not its window's) and hands the result
// to the window as an image: an OpenGL widget would make the whole top-level window composed
// through OpenGL on every picture (the skin's image redrawn as a window-sized texture, then the
// view's texture over it), which with a software renderer costs twice the picture's own
// drawing. The context belongs to the view, so moving the view into another top-level window
// (full screen) keeps its textures; they are released when the view goes.
//
// Threads: the main thread only (Qt's widget and context rules).
#pragma once

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QWidget>
#include <array>
#include <memory>

#include "stream/decode/DecodedPicture.h"

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

class PTLGLView : public QWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit PTLGLView(QWidget* parent = nullptr);
    ~PTLGLView() override;

    // Draws one picture (kept for redraws). The picture is always drawn upright, whatever the
    // orientation passed.
    void renderYuvImage(int orientation, PicturePtr picture);
    // Texture coordinates of the quad for an orientation (1 upright).
    void initTexcoord(int orientation);

    // Uploads and draws the current picture at once and waits for the GPU; for measurements.
    // Answers the milliseconds spent.
    double drawNowAndWait();

    // The context is made once the view is first drawn.
    bool isValid() const;
    QOpenGLContext* context() const { return context_.get(); }
    // Makes the view's context current with its framebuffer bound.
    void makeCurrent();
    void doneCurrent();
    // The last frame drawn, as the window shows it.
    QImage grabFramebuffer() const { return frame_; }

    int planeWidth(int plane) const { return widths_[plane]; }
    int planeHeight(int plane) const { return heights_[plane]; }
    int landscape() const { return landscape_; }
    // How many times the textures were (re)specified: once per picture size.
    int textureAllocations() const { return textureAllocations_; }
    int picturesDrawn() const { return picturesDrawn_; }
    bool shaderReady() const { return shaderOk_; }
    // Counts the contexts the view has drawn in (one per initializeGL): GL objects a subclass
    // made belong to the generation they were made in.
    int glGeneration() const { return glGeneration_; }

    static const char* const kVertexShader;
    static const char* const kFragmentShader;

signals:
    // A frame was drawn and handed to the window.
    void frameSwapped();

protected:
    virtual void initializeGL();
    // Runs with the context current just before it goes (the view is destroyed): every GL
    // object of that context is released here.
    virtual void releaseGL();
    virtual void paintGL();
    virtual void resizeGL(int w, int h);
    void paintEvent(QPaintEvent* event) override;

private:
    void upload();
    bool ensureContext();

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    QImage frame_;

    std::unique_ptr<QOpenGLShaderProgram> program_;
    bool shaderOk_ = false;
    std::array<GLuint, 3> textures_{0, 0, 0};
    std::array<int, 3> widths_{0, 0, 0};
    std::array<int, 3> heights_{0, 0, 0};
    std::array<float, 8> vertices_{-1, -1, 1, -1, -1, 1, 1, 1};
    std::array<float, 8> texcoord_{};
    int landscape_ = 1;
    PicturePtr picture_;
    bool dirty_ = false;
    int textureAllocations_ = 0;
    int picturesDrawn_ = 0;
    int glGeneration_ = 0;
};
