#include "glview/GLViewSurface.h"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include "glview/GLViewLog.h"

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif

namespace {

const char* const kVertexShader =
    "attribute vec4 position; attribute vec2 texcoord; varying vec2 v_texcoord; void main() { gl_Position = "
    "position; v_texcoord = texcoord; }";
const char* const kFragmentShader =
    "varying vec2 v_texcoord; uniform sampler2D s_texture_y; uniform sampler2D s_texture_u; uniform "
    "sampler2D "
    "s_texture_v; void main() { float y = texture2D(s_texture_y, v_texcoord).r; float u = "
    "texture2D(s_texture_u, "
    "v_texcoord).r - 0.5; float v = texture2D(s_texture_v, v_texcoord).r - 0.5; y = 1.1643 * (y - 0.0625); "
    "float r "
    "= y + 1.5958 * v; float g = y - 0.39173 * u - 0.81290 * v; float b = y + 2.017 * u; gl_FragColor = "
    "vec4(r,g,b, 1.0); }";

// The quad's corners bottom-left, bottom-right, top-left, top-right, and the texture coordinates
// of each: upright, and turned a quarter clockwise (the picture's top-left corner at the top
// right).
constexpr std::array<float, 8> kVertices{-1, -1, 1, -1, -1, 1, 1, 1};
constexpr std::array<float, 8> kUpright{0, 1, 1, 1, 0, 0, 1, 0};
constexpr std::array<float, 8> kTurned{1, 1, 1, 0, 0, 1, 0, 0};

}  // namespace

GLViewSurface::GLViewSurface(QWidget* parent) : QOpenGLWidget(parent) {
    // The input surface over the view takes the pointer; the video never does.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

GLViewSurface::~GLViewSurface() {
    QObject::disconnect(contextGone_);
    if (context()) {
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
}

void GLViewSurface::setPicture(PicturePtr picture) {
    picture_ = std::move(picture);
    dirty_ = picture_ != nullptr;
    update();
}

void GLViewSurface::setTurned(bool turned) {
    turned_ = turned;
    update();
}

void GLViewSurface::drawAndFinish() {
    makeCurrent();
    draw();
    glFinish();
    doneCurrent();
}

void GLViewSurface::initializeGL() {
    initializeOpenGLFunctions();
    QObject::disconnect(contextGone_);
    contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGL();
        doneCurrent();
    });
    if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION))) {
        GLVIEW_LOG("GL_VERSION: %s", version);
    }
    program_ = std::make_unique<QOpenGLShaderProgram>();
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)) {
        GLVIEW_LOG("compile, infoLog: %s", qPrintable(program_->log().left(512)));
    }
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) {
        GLVIEW_LOG("compile, infoLog: %s", qPrintable(program_->log().left(512)));
    }
    program_->bindAttributeLocation("position", 0);
    program_->bindAttributeLocation("texcoord", 1);
    shaderOk_ = program_->link();
    if (!shaderOk_) {
        GLVIEW_LOG("link, infoLog: %s", qPrintable(program_->log().left(512)));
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

void GLViewSurface::resizeGL(int w, int h) {
    GLVIEW_LOG("RCD width: %f, height: %f", double(w), double(h));
}

void GLViewSurface::releaseGL() {
    if (textures_[0]) {
        glDeleteTextures(3, textures_.data());
    }
    textures_ = {0, 0, 0};
    program_.reset();
    shaderOk_ = false;
}

void GLViewSurface::upload() {
    const AVFrame* f = picture_->frame.get();
    const int w = f->width;
    const int h = f->height;
    const std::array<int, 3> pw{w, (w + 1) / 2, (w + 1) / 2};
    const std::array<int, 3> ph{h, (h + 1) / 2, (h + 1) / 2};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        // The stride tells GL where each line starts; only the picture's own columns are read.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, f->linesize[i]);
        if (pw[i] != widths_[i] || ph[i] != heights_[i]) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, pw[i], ph[i], 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                         f->data[i]);
            ++textureAllocations_;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw[i], ph[i], GL_LUMINANCE, GL_UNSIGNED_BYTE, f->data[i]);
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    widths_ = pw;
    heights_ = ph;
}

void GLViewSurface::draw() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!picture_ || picture_->width() == 0 || picture_->height() == 0) {
        GLVIEW_LOG("RCD Width or Height is zero : w: %d h: %d!!!!!!!!!!", widths_[0], heights_[0]);
        return;
    }
    if (!shaderOk_) {
        return;
    }
    if (dirty_) {
        upload();
        dirty_ = false;
    }
    program_->bind();
    static const char* const kSamplers[3] = {"s_texture_y", "s_texture_u", "s_texture_v"};
    for (size_t i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        program_->setUniformValue(kSamplers[i], int(i));
    }
    program_->enableAttributeArray(0);
    program_->enableAttributeArray(1);
    program_->setAttributeArray(0, GL_FLOAT, kVertices.data(), 2);
    program_->setAttributeArray(1, GL_FLOAT, (turned_ ? kTurned : kUpright).data(), 2);
    const qreal ratio = devicePixelRatioF();
    glViewport(0, 0, GLsizei(width() * ratio), GLsizei(height() * ratio));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program_->disableAttributeArray(0);
    program_->disableAttributeArray(1);
    program_->release();
    ++drawn_;
}
