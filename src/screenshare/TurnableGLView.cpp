#include "screenshare/TurnableGLView.h"

#include <array>

TurnableGLView::~TurnableGLView() {
    if (context()) {
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
}

void TurnableGLView::releaseGL() {
    if (copy_) {
        glDeleteTextures(1, &copy_);
    }
    copy_ = 0;
    ready_ = false;
    turnProgram_.reset();
    PTLGLView::releaseGL();
}

void TurnableGLView::paintGL() {
    PTLGLView::paintGL();
    if (!turned_) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const GLsizei w = GLsizei(width() * ratio), h = GLsizei(height() * ratio);
    if (ready_ && generation_ != glGeneration()) {
        // Made in a context that is gone (the view moved to another window): their names mean
        // nothing, or something else, in this one.
        ready_ = false;
        copy_ = 0;
        turnProgram_.reset();
    }
    if (!ready_) {
        ready_ = true;
        generation_ = glGeneration();
        glGenTextures(1, &copy_);
        turnProgram_ = std::make_unique<QOpenGLShaderProgram>();
        turnProgram_->addShaderFromSourceCode(
            QOpenGLShader::Vertex,
            "attribute vec2 position; attribute vec2 texcoord; varying vec2 v;"
            "void main() { gl_Position = vec4(position, 0.0, 1.0); v = texcoord; }");
        turnProgram_->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                              "varying highp vec2 v; uniform sampler2D s;"
                                              "void main() { gl_FragColor = texture2D(s, v); }");
        turnProgram_->bindAttributeLocation("position", 0);
        turnProgram_->bindAttributeLocation("texcoord", 1);
        turnProgram_->link();
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, copy_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, w, h, 0);
    // Quad corners bottom-left, bottom-right, top-left, top-right; the upright picture's top-left
    // corner goes to the top right.
    static const std::array<float, 8> vertices{-1, -1, 1, -1, -1, 1, 1, 1};
    static const std::array<float, 8> texcoord{1, 0, 1, 1, 0, 0, 0, 1};
    turnProgram_->bind();
    turnProgram_->setUniformValue("s", 0);
    turnProgram_->enableAttributeArray(0);
    turnProgram_->enableAttributeArray(1);
    turnProgram_->setAttributeArray(0, GL_FLOAT, vertices.data(), 2);
    turnProgram_->setAttributeArray(1, GL_FLOAT, texcoord.data(), 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    turnProgram_->disableAttributeArray(0);
    turnProgram_->disableAttributeArray(1);
    turnProgram_->release();
}
