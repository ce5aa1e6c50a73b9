#include "stream/render/PTLGLView.h"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>

#include "foundation/VynDeskLogger.h"

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif

const char* const PTLGLView::kVertexShader =
    "attribute vec4 position; attribute vec2 texcoord; varying vec2 v_texcoord; void main() { gl_Position = "
    "position; v_texcoord = texcoord; }";
const char* const PTLGLView::kFragmentShader =
    "varying vec2 v_texcoord; uniform sampler2D s_texture_y; uniform sampler2D s_texture_u; uniform "
    "sampler2D "
    "s_texture_v; void main() { float y = texture2D(s_texture_y, v_texcoord).r; float u = "
    "texture2D(s_texture_u, "
    "v_texcoord).r - 0.5; float v = texture2D(s_texture_v, v_texcoord).r - 0.5; y = 1.1643 * (y - 0.0625); "
    "float r "
    "= y + 1.5958 * v; float g = y - 0.39173 * u - 0.81290 * v; float b = y + 2.017 * u; gl_FragColor = "
    "vec4(r,g,b, 1.0); }";

PTLGLView::PTLGLView(QWidget* parent) : QWidget(parent) {
    // Every pixel is drawn by paintEvent: nothing to clear beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    initTexcoord(1);
}

PTLGLView::~PTLGLView() {
    if (context_) {
        makeCurrent();
        releaseGL();
        fbo_.reset();
        doneCurrent();
    }
}

bool PTLGLView::isValid() const {
    return context_ && context_->isValid();
}

void PTLGLView::makeCurrent() {
    if (!context_) {
        return;
    }
    context_->makeCurrent(surface_.get());
    if (fbo_) {
        fbo_->bind();
    }
}

void PTLGLView::doneCurrent() {
    if (context_) {
        context_->doneCurrent();
    }
}

bool PTLGLView::ensureContext() {
    if (context_) {
        return true;
    }
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(QSurfaceFormat::defaultFormat());
    surface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(surface->requestedFormat());
    if (!surface->isValid() || !context->create() || !context->makeCurrent(surface.get())) {
        VYN_LOG("no OpenGL context for the view");
        return false;
    }
    surface_ = std::move(surface);
    context_ = std::move(context);
    initializeGL();
    return true;
}

void PTLGLView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * ratio).toSize();
    if (size.isEmpty() || !ensureContext()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    makeCurrent();
    if (!fbo_ || fbo_->size() != size) {
        fbo_.reset();
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(size);
        fbo_->bind();
        resizeGL(width(), height());
    }
    paintGL();
    // Read straight into the window's pixel layout (the shader writes opaque pixels); GL's rows
    // run bottom-up.
    const bool es = context_->isOpenGLES();
    QImage image(size, es ? QImage::Format_RGBX8888 : QImage::Format_RGB32);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width(), size.height(), es ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, image.bits());
    doneCurrent();
    frame_ = std::move(image).mirrored();
    frame_.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), frame_);
    emit frameSwapped();
}

void PTLGLView::releaseGL() {
    if (textures_[0]) {
        glDeleteTextures(3, textures_.data());
    }
    textures_ = {0, 0, 0};
    program_.reset();
    shaderOk_ = false;
}

void PTLGLView::initTexcoord(int orientation) {
    landscape_ = orientation;
    if (orientation == 1) {
        texcoord_ = {0, 1, 1, 1, 0, 0, 1, 0};
    } else {
        texcoord_ = {1, 1, 1, 0, 0, 1, 0, 0};
    }
}

void PTLGLView::renderYuvImage(int /*orientation*/, PicturePtr picture) {
    picture_ = std::move(picture);
    dirty_ = true;
    update();
}

void PTLGLView::initializeGL() {
    initializeOpenGLFunctions();
    ++glGeneration_;
    if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION))) {
        VYN_LOG("GL_VERSION: %s", version);
    }
    initTexcoord(1);
    program_ = std::make_unique<QOpenGLShaderProgram>();
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)) {
        VYN_LOG("compile, infoLog: %s", qPrintable(program_->log().left(512)));
    }
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) {
        VYN_LOG("compile, infoLog: %s", qPrintable(program_->log().left(512)));
    }
    program_->bindAttributeLocation("position", 0);
    program_->bindAttributeLocation("texcoord", 1);
    shaderOk_ = program_->link();
    if (!shaderOk_) {
        VYN_LOG("link, infoLog: %s", qPrintable(program_->log().left(512)));
    }
    glGenTextures(3, textures_.data());
    for (GLuint t : textures_) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    widths_ = {0, 0, 0};
    heights_ = {0, 0, 0};
    dirty_ = picture_ != nullptr;
}

void PTLGLView::resizeGL(int w, int h) {
    VYN_LOG("RCD width: %f, height: %f", double(w), double(h));
}

void PTLGLView::upload() {
    const AVFrame* f = picture_->frame.get();
    const int w = f->width;
    const int h = f->height;
    const std::array<int, 3> pw{w, (w + 1) / 2, (w + 1) / 2};
    const std::array<int, 3> ph{h, (h + 1) / 2, (h + 1) / 2};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, textures_[size_t(i)]);
        // The stride tells GL where each line starts; only the picture's own columns are read.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, f->linesize[i]);
        if (pw[size_t(i)] != widths_[size_t(i)] || ph[size_t(i)] != heights_[size_t(i)]) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, pw[size_t(i)], ph[size_t(i)], 0, GL_LUMINANCE,
                         GL_UNSIGNED_BYTE, f->data[i]);
            ++textureAllocations_;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw[size_t(i)], ph[size_t(i)], GL_LUMINANCE,
                            GL_UNSIGNED_BYTE, f->data[i]);
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    widths_ = pw;
    heights_ = ph;
}

void PTLGLView::paintGL() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    initTexcoord(1);
    if (!picture_ || picture_->width() == 0 || picture_->height() == 0) {
        VYN_LOG("RCD Width or Height is zero : w: %d h: %d!!!!!!!!!!", widths_[0], heights_[0]);
        return;
    }
    if (dirty_) {
        upload();
        dirty_ = false;
    }
    program_->bind();
    static const char* const kSamplers[3] = {"s_texture_y", "s_texture_u", "s_texture_v"};
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, textures_[size_t(i)]);
        program_->setUniformValue(kSamplers[i], i);
    }
    program_->enableAttributeArray(0);
    program_->enableAttributeArray(1);
    program_->setAttributeArray(0, GL_FLOAT, vertices_.data(), 2);
    program_->setAttributeArray(1, GL_FLOAT, texcoord_.data(), 2);
    const qreal ratio = devicePixelRatioF();
    glViewport(0, 0, GLsizei(width() * ratio), GLsizei(height() * ratio));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program_->disableAttributeArray(0);
    program_->disableAttributeArray(1);
    program_->release();
    ++picturesDrawn_;
}

double PTLGLView::drawNowAndWait() {
    QElapsedTimer timer;
    timer.start();
    if (!ensureContext()) {
        return 0;
    }
    makeCurrent();
    paintGL();
    glFinish();
    doneCurrent();
    return double(timer.nsecsElapsed()) / 1e6;
}
