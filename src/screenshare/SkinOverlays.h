// The overlays that cover the mirrored screen while the session is connecting, paused, without
// a USB phone or while the phone is in use, and the overlay close button. Each draws itself
// (texts and logo), so a turned window turns them by painting, not by turning child widgets.
//
// Threads: the main thread only.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "foundation/NotificationCenter.h"

class SkinContentView;
class CyclingImageView;

// Paints its content turned a quarter (clockwise) when asked, in a logical frame of the view's
// size with width and height exchanged.
class TurnableOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TurnableOverlay(QWidget* parent = nullptr);
    void setTurned(bool turned);
    bool turned() const { return turned_; }

protected:
    // The logical size the content is laid out in.
    QSizeF logicalSize() const;
    // A painter already turned; draws nothing else.
    void beginTurned(class QPainter& p) const;

private:
    bool turned_ = false;
};

// The connecting overlay: background, logo, the 105-frame connecting animation (3.0 s a cycle)
// and the connecting and tap-start texts.
class TLConnectingView : public TurnableOverlay {
    Q_OBJECT
public:
    explicit TLConnectingView(QWidget* parent = nullptr);

    static constexpr int kFrames = 105;
    static constexpr int kCycleMs = 3000;

    void startCycling();
    void stopCycling();
    bool isCycling() const;
    int currentFrame() const;
    CyclingImageView* cyclingImageView() const { return cyclingImageView_; }

    void setPTLDrawRect(const QRectF&) {}  // the drawing covers the whole overlay
    void setLoadingContainerTurned(bool turned) {
        setTurned(turned);
        placeAnimation();
    }
    void updateSize() { update(); }

    QString connectingText() const { return connectingText_; }
    void setTapStartVisible(bool on);
    bool tapStartVisible() const { return tapStartVisible_; }
    void setLoadingTextShadow(bool on) { loadingShadow_ = on; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* closeButtonWhenRotate() const { return closeButtonWhenRotate_; }

signals:
    void closeDidClick();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRectF spinRect() const;  // logical frame of the animation
    void placeAnimation();

    CyclingImageView* cyclingImageView_;
    QString connectingText_;
    QString tapStartText_;
    bool tapStartVisible_ = false;
    bool loadingShadow_ = false;
    QPushButton* closeButton_;
    QPushButton* closeButtonWhenRotate_;
};

// The pause overlay: black, "Click to return to Torvane Vyn."; a click or a key resumes.
class PauseResumeView : public TurnableOverlay {
    Q_OBJECT
public:
    PauseResumeView(SkinContentView* skin, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void hideThisWindow();
    void updateSize() { update(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent*) override;

private:
    SkinContentView* skin_;
    QString text_;
};

// No phone attached by cable: two texts, the FAQ link and an OK button.
class NoUsbDisconnectedView : public TurnableOverlay {
    Q_OBJECT
public:
    explicit NoUsbDisconnectedView(QWidget* parent = nullptr);
    // The first line: the cable, or, while another program holds a port of the phone's
    // connection on this computer, that port (the cable is not what is missing then).
    QString textTop() const;
    QString textBottom() const { return textBottom_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* moreInformation() const { return more_; }
    void updateSize();
    // The support page's address for a support service address, country, language and article.
    static QString supportUrl(const QString& service, const QString& country, const QString& language,
                              const QString& faqId);

signals:
    void okClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString textTop_, textBottom_;
    QPushButton* ok_;
    QPushButton* more_;
    NotificationObserverSet observers_;
};

// The phone-in-use overlay: white, a label chosen by the state, the logo; clicks go to the
// owner (the window controller).
class SourceWorkingView : public TurnableOverlay {
    Q_OBJECT
public:
    explicit SourceWorkingView(QWidget* parent = nullptr);
    void setSourceWorkingState(int state) { sourceWorkingState_ = state; }
    int sourceWorkingState() const { return sourceWorkingState_; }
    // The label for the current state (unchanged for unknown states).
    QString label();
    void setLabel(const QString& label) { label_ = label; }
    static QString keyForState(int state);
    // Logo frame (bottom-left coordinates, the view's size W x H, portrait).
    static QRectF logoFrame(double W, double H, bool landscape);

signals:
    void handleMouseDownEvent();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    int sourceWorkingState_ = 0;
    QString label_;
};

// A close button drawn from three images: normal, pointer over, pressed.
class OverlayButton : public QWidget {
    Q_OBJECT
public:
    explicit OverlayButton(QWidget* parent = nullptr);
    int visualState() const { return state_; }

signals:
    void clickedCloseButton();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QImage images_[3];
    int state_ = 0;
};
