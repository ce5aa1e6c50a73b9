// The hardware view path's surface (stream/render/HardwareSurface.h): an OpenGL widget filling
// its view, so that the view's overlays and input surface can lie over the video as sibling
// widgets (nothing can lie over a native child window). The GL objects are released with the
// context they were made in and made again in a new one (the view moved into another top-level
// window).
//
// Threads: the main thread only.
#pragma once

#include <QMetaObject>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <array>
#include <memory>

#include "stream/render/HardwareSurface.h"

class QOpenGLShaderProgram;

class GLViewSurface final : public QOpenGLWidget, public HardwareSurface, protected QOpenGLFunctions {
public:
    explicit GLViewSurface(QWidget* parent);
    ~GLViewSurface() override;

    QWidget* widget() override { return this; }
    void setPicture(PicturePtr picture) override;
    void setTurned(bool turned) override;
    void drawAndFinish() override;
    QOpenGLContext* context() const override { return QOpenGLWidget::context(); }
    void makeCurrent() override { QOpenGLWidget::makeCurrent(); }
    void doneCurrent() override { QOpenGLWidget::doneCurrent(); }
    QImage grabFramebuffer() override { return QOpenGLWidget::grabFramebuffer(); }
    int planeWidth(int plane) const override { return widths_[size_t(plane)]; }
    int planeHeight(int plane) const override { return heights_[size_t(plane)]; }
    int textureAllocations() const override { return textureAllocations_; }
    int picturesDrawn() const override { return drawn_; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override { draw(); }

private:
    void releaseGL();
    void upload();
    void draw();

    QMetaObject::Connection contextGone_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    bool shaderOk_ = false;
    std::array<GLuint, 3> textures_{0, 0, 0};
    std::array<int, 3> widths_{0, 0, 0};
    std::array<int, 3> heights_{0, 0, 0};
    int textureAllocations_ = 0;
    int drawn_ = 0;
    PicturePtr picture_;
    bool dirty_ = false;
    bool turned_ = false;
};
