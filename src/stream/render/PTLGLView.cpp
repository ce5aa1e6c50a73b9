#include "stream/render/PTLGLView.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPainter>
#include <QResizeEvent>
#include <array>

#include "foundation/VynDeskLogger.h"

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

// The hardware path's native surface. Its context is remade when the view moves into another
// top-level window (full screen): the GL objects are released with the old context and made
// again in the new one.
class PTLGLView::Surface : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    explicit Surface(PTLGLView* view) : QOpenGLWidget(view) {
        // The input surface over the view takes the pointer; the video never does.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ~Surface() override {
        QObject::disconnect(contextGone_);
        if (context()) {
            makeCurrent();
            releaseGL();
            doneCurrent();
        }
    }

    void setPicture(PicturePtr picture) {
        picture_ = std::move(picture);
        dirty_ = picture_ != nullptr;
        update();
    }
    void setTurned(bool turned) {
        turned_ = turned;
        update();
    }
    // Draws into the surface's framebuffer now and waits for the GPU.
    void drawAndFinish() {
        makeCurrent();
        draw();
        glFinish();
        doneCurrent();
    }

    std::array<int, 3> widths{0, 0, 0};
    std::array<int, 3> heights{0, 0, 0};
    int textureAllocations = 0;
    int drawn = 0;

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        QObject::disconnect(contextGone_);
        contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            releaseGL();
            doneCurrent();
        });
        if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION))) {
            VYN_LOG("GL_VERSION: %s", version);
        }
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
        widths = {0, 0, 0};
        heights = {0, 0, 0};
        dirty_ = picture_ != nullptr;
    }

    void resizeGL(int w, int h) override { VYN_LOG("RCD width: %f, height: %f", double(w), double(h)); }

    void paintGL() override { draw(); }

private:
    void releaseGL() {
        if (textures_[0]) {
            glDeleteTextures(3, textures_.data());
        }
        textures_ = {0, 0, 0};
        program_.reset();
        shaderOk_ = false;
    }

    void upload() {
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
            if (pw[i] != widths[i] || ph[i] != heights[i]) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, pw[i], ph[i], 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                             f->data[i]);
                ++textureAllocations;
            } else {
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw[i], ph[i], GL_LUMINANCE, GL_UNSIGNED_BYTE,
                                f->data[i]);
            }
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        widths = pw;
        heights = ph;
    }

    void draw() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (!picture_ || picture_->width() == 0 || picture_->height() == 0) {
            VYN_LOG("RCD Width or Height is zero : w: %d h: %d!!!!!!!!!!", widths[0], heights[0]);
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
        ++drawn;
    }

    QMetaObject::Connection contextGone_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    bool shaderOk_ = false;
    std::array<GLuint, 3> textures_{0, 0, 0};
    PicturePtr picture_;
    bool dirty_ = false;
    bool turned_ = false;
};

PTLGLView::PTLGLView(QWidget* parent) : PTLGLView(viewpath::current(), parent) {}

PTLGLView::PTLGLView(ViewPath path, QWidget* parent) : QWidget(parent), path_(path) {
    // Every pixel is drawn by paintEvent or the surface: nothing to clear beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (path_ == ViewPath::Software) {
        target_ = std::make_shared<ScaleTarget>();
        tellTarget();
    } else {
        surface_ = new Surface(this);
        surface_->setGeometry(rect());
        connect(surface_, &QOpenGLWidget::frameSwapped, this, &PTLGLView::frameSwapped);
    }
}

PTLGLView::~PTLGLView() = default;

ImageTarget PTLGLView::currentTarget() const {
    const qreal ratio = devicePixelRatioF();
    return {(QSizeF(size()) * ratio).toSize(), turned_, ratio};
}

void PTLGLView::tellTarget() {
    if (target_) {
        target_->set(currentTarget());
    }
}

void PTLGLView::setQuarterTurn(bool turned) {
    turned_ = turned;
    tellTarget();
    if (surface_) {
        surface_->setTurned(turned);
    }
    update();
}

void PTLGLView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tellTarget();
    if (surface_) {
        surface_->setGeometry(rect());
    }
}

void PTLGLView::renderYuvImage(int /*orientation*/, PicturePtr picture) {
    showPicture(std::move(picture), nullptr);
}

void PTLGLView::showPicture(PicturePtr picture, std::shared_ptr<const ScaledPicture> image) {
    if (surface_) {
        surface_->setPicture(std::move(picture));
        return;
    }
    picture_ = std::move(picture);
    image_ = std::move(image);
    update();
}

void PTLGLView::paintEvent(QPaintEvent* /*event*/) {
    if (surface_) {
        return;  // the surface covers the whole view
    }
    QPainter painter(this);
    const ScaledPicture* image = fittingImage();
    if (!image) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(QPointF(0, 0), image->image);
    ++picturesDrawn_;
    emit frameSwapped();
}

const ScaledPicture* PTLGLView::fittingImage() {
    // Converted here only when the view's size or turn changed since the decoding side made the
    // image (or nobody made one); a plain repaint paints what is kept.
    const ImageTarget want = currentTarget();
    if (picture_ && (!image_ || image_->target != want)) {
        image_ = scaler_.convert(picture_->frame.get(), want);
    }
    return image_.get();
}

double PTLGLView::drawNowAndWait() {
    QElapsedTimer timer;
    timer.start();
    if (surface_) {
        if (!surface_->context()) {
            return 0;
        }
        surface_->drawAndFinish();
    } else if (picture_) {
        image_ = scaler_.convert(picture_->frame.get(), currentTarget());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

bool PTLGLView::isValid() const {
    return !surface_ || (surface_->context() && surface_->context()->isValid());
}

QOpenGLContext* PTLGLView::context() const {
    return surface_ ? surface_->context() : nullptr;
}

void PTLGLView::makeCurrent() {
    if (surface_) {
        surface_->makeCurrent();
    }
}

void PTLGLView::doneCurrent() {
    if (surface_) {
        surface_->doneCurrent();
    }
}

QImage PTLGLView::grabFramebuffer() {
    if (surface_) {
        return surface_->grabFramebuffer();
    }
    const ScaledPicture* image = fittingImage();
    return image ? image->image : QImage();
}

int PTLGLView::planeWidth(int plane) const {
    return surface_ ? surface_->widths[size_t(plane)] : 0;
}

int PTLGLView::planeHeight(int plane) const {
    return surface_ ? surface_->heights[size_t(plane)] : 0;
}

int PTLGLView::textureAllocations() const {
    return surface_ ? surface_->textureAllocations : 0;
}

int PTLGLView::picturesDrawn() const {
    return surface_ ? surface_->drawn : picturesDrawn_;
}
