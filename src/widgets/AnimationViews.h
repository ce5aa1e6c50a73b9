// Loading animations and the image operations of the phone window's rotation.
//
//   TLKSequenceImageView  a numbered sequence of images in a loop
//   CyclingImageView      the connecting/loading frame loops, or a quarter turn every 0.2 s
//   ImageTransforms       crop and rotate
//
// Frames are images of the bundle, by name; a frame whose image is missing shows nothing.
// The views run on the main thread; CyclingImageView::stopCycling may be called from any thread.
#pragma once

#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>
#include <vector>

class TLKSequenceImageView : public QWidget {
    Q_OBJECT
public:
    explicit TLKSequenceImageView(QWidget* parent = nullptr);

    // The frame names from the first frame's name and the count (see the .cpp for the rule).
    static QStringList sequenceNames(const QString& firstName, int quantity);
    void loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden(const QString& fileName, int quantity,
                                                                       double duration, bool hidden);
    void startCycling();
    void stopCycling();

    const QStringList& frameNames() const { return names_; }
    int imageCount() const { return int(images_.size()); }
    // How many of the frames have been decoded: a frame is decoded when it is first drawn.
    int decodedImageCount() const;
    int currentFrame() const { return frame_; }
    double duration() const { return duration_; }
    bool isHiddenWhileIdle() const { return isHidden_; }
    bool isCycling() const { return timer_.isActive(); }

    QString sequenceImage;  // kept for owners; nothing reads it

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    QStringList names_;
    std::vector<std::optional<QImage>> images_;
    double duration_ = 0;
    bool isHidden_ = false;
    int frame_ = 0;
    QTimer timer_;
};

class CyclingImageView : public QWidget {
    Q_OBJECT
public:
    explicit CyclingImageView(QWidget* parent = nullptr);

    // The built-in sequence of a base: 105 frames 000..104 for names holding
    // "vyn_live_connecting_", else 136 frames 257..392.
    static QStringList cyclingNames(const QString& base);
    void startCycling(const QString& base);
    // Stops any animation and hides the view; from another thread it is moved to the main one.
    void stopCycling();
    // Starts (or continues) the quarter-turn rotation of the view's image.
    void refreshAnimation();

    // The image turned by refreshAnimation.
    void setImage(const QImage& image);
    float currentAngle() const { return currentAngle_; }
    double displayedAngle() const { return displayedAngle_; }
    const QStringList& frameNames() const { return names_; }
    int currentFrame() const { return frame_; }
    bool isCycling() const { return frameTimer_.isActive(); }
    bool isRotating() const { return rotating_; }
    // How many of the loop's frames have been decoded: a frame is decoded when it is first drawn.
    int decodedFrameCount() const;
    QString cyclingImageName;

    static constexpr double kFramePassSeconds = 3.0;
    static constexpr double kQuarterTurnSeconds = 0.2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stopOnMainThread();

    QStringList names_;
    std::vector<std::optional<QImage>> frames_;
    int frame_ = 0;
    QTimer frameTimer_;
    QImage image_;
    float currentAngle_ = 0;
    double displayedAngle_ = 0;
    bool rotating_ = false;
    QVariantAnimation* rotation_ = nullptr;
};

namespace ImageTransforms {
// The part of `image` inside `rect`; the rectangle is measured from the image's bottom left,
// in points. Parts outside the image are transparent.
QImage imageFromRect(const QImage& image, const QRectF& rect);
// `image` turned by `degrees` counter-clockwise (as on screen with y up); the result is the
// turned image's bounding box, so nothing is cut: h x w for quarter turns of a w x h image.
QImage rotateCapturedImageWithDegree(const QImage& image, double degrees);
}  // namespace ImageTransforms
