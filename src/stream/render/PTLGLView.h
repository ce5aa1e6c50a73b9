// The OpenGL view inside the phone-screen window: it draws one decoded 4:2:0 picture from three
// single-channel textures with a fragment shader doing the BT.601 video-range YUV→RGB
// conversion. The textures live as long as the view's context and are re-specified only when
// the picture size changes; each new picture is uploaded into them. Moving the view into
// another top-level window gives it a new context: the old one's textures and program are
// released with it, and the new one draws the kept picture again. The line stride of each
// plane is honoured, so the padding at the end of the decoder's lines is never drawn.
//
// Threads: the main thread only (Qt's widget and context rules).
#pragma once

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <array>
#include <memory>

#include "stream/decode/DecodedPicture.h"

class PTLGLView : public QOpenGLWidget, protected QOpenGLFunctions {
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

protected:
    void initializeGL() override;
    // Runs with the old context current just before it goes (the view moved to another
    // top-level window, or is destroyed): every GL object of that context is released here.
    virtual void releaseGL();
    void paintGL() override;
    void resizeGL(int w, int h) override;

private:
    void upload();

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
