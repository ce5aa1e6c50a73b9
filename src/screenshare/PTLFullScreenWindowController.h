// The full-screen mode: the phone's screen alone on one display. The phone-screen window's
// video view and input surface are lent to a frameless full-screen window (reparented into its
// container `controllView`), black bars fill the rest of the display, and a column of side
// buttons stands at the right edge. The mode has a rotation of its own, played as a snapshot
// fading out and a turned snapshot fading in (painted: no compositor is needed), while the
// hidden phone-screen window turns with it. Leaving gives the views back to the skin.
//
// One controller for the process (`sharedInstance`). Positions given by the design from the
// bottom left are converted once, where a widget is placed (`ptlgeom::flip`).
//
// Threads: the main thread only. `clickReturnSize` and `safeClose` hold the controller's own
// (recursive) lock so a deferred leave cannot interleave with a direct one.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>
#include <any>
#include <functional>
#include <mutex>

#include "foundation/NotificationCenter.h"
#include "screenshare/MouseCapturingView.h"
#include "screenshare/TurnableGLView.h"

class CapturingView;
class MTButton;
class MTTrackingButton;
class PTLFullScreenWindowController;
class SkinContentView;

// The borderless window: takes keys and mouse; keys no view took go out as "PTL_SEND_KEY_DOWN"
// and "PTL_SEND_KEY_UP".
class PTLFullScreenWindow : public QWidget {
    Q_OBJECT
public:
    explicit PTLFullScreenWindow(PTLFullScreenWindowController* owner);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PTLFullScreenWindowController* owner_;
};

// Draws the bars around `controllView`.
class PTLFullScreenBackgroundView : public QWidget {
    Q_OBJECT
public:
    PTLFullScreenBackgroundView(PTLFullScreenWindowController* owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PTLFullScreenWindowController* owner_;
};

// The window that carries the rotation's snapshot: an image painted at an opacity.
class PTLFullScreenRotationWindow : public QWidget {
    Q_OBJECT
public:
    PTLFullScreenRotationWindow();
    // The image and where it stands inside the window (top-left coordinates).
    void setImage(const QImage& image, const QRectF& rect);
    const QImage& image() const { return image_; }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QRectF rect_;
    double opacity_ = 1.0;
};

// The hover panel whose button opens the phone's quick panel.
class QuickPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuickPanel(QWidget* parent = nullptr);
    MTButton* quickPanelButton() const { return quickPanelButton_; }
    // Vertical (true) or horizontal look.
    void setQuickButton(bool vertical);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MTButton* quickPanelButton_;
    bool isVertical_ = false;
};

class PTLFullScreenWindowController : public QObject {
    Q_OBJECT
public:
    static PTLFullScreenWindowController& sharedInstance();
    static bool hasInstance();
    // Tests only: the controller goes (its window with it).
    static void destroyInstance();
    ~PTLFullScreenWindowController() override;

    // Entering, leaving, closing.
    void showWindow();
    void clickReturnSize();
    void close();
    // Leaves the mode, then calls `action` once with a notification named "safeClose" whose
    // object is `object`. A second request while one is pending keeps the first.
    void safeClose(std::function<void(const Notification&)> action, std::any object);
    void reloadWindow();

    // Rotation.
    void clickFullRotate();
    void fullRotateWhenAuto();
    void didFullRatate();
    bool rotating() const { return rotating_; }
    bool isRotating() const { return rotating_; }
    int animationStep() const { return animationStep_; }
    // Speed factor of the fades and the deferred leave after a rotation (tests, benchmarks).
    void setDurationScale(double scale) { scale_ = scale; }

    // State.
    bool activateFullScreen() const { return activateFullScreen_; }
    void setActivateFullScreen(bool on) { activateFullScreen_ = on; }
    bool safeClosing() const { return safeClosing_; }
    bool isWindowVisible() const;
    bool isKeyWindow() const;
    QRect mainDisplayRect() const { return mainDisplayRect_; }
    int currentRotateDegree() const { return currentRotateDegree_; }
    void setCurrentRotateDegree(int d) { currentRotateDegree_ = d; }
    double mRatio() const { return mRatio_; }
    void setMRatio(double r) { mRatio_ = r; }
    QRect terminalRect() const { return terminalRect_; }
    QRectF targetFrame() const { return targetFrame_; }
    double targetAngle() const { return targetAngle_; }
    const QImage& capturedImage() const { return capturedImage_; }
    bool sideBySideEnable() const { return sideBySideEnable_; }
    void setSideBySideEnable(bool on) { sideBySideEnable_ = on; }

    // The fit of the lent views for the current degree (window coordinates, bottom left).
    QRectF findPTLViewRect();

    // Views.
    PTLFullScreenWindow* window() const { return window_; }
    QWidget* controllView() const { return controllView_; }
    PTLFullScreenBackgroundView* backgroundView() const { return backgroundView_; }
    PTLFullScreenRotationWindow* rotationWindow() const { return rotationWindow_; }
    MouseCapturingView* mouseCapturingView() const { return mouseCapturingView_; }
    TurnableGLView* ptlView() const { return ptlView_; }
    CapturingView* boundView() const { return boundView_; }
    QuickPanel* quickPanelView() const { return quickPanelView_; }

    // Side buttons.
    MTButton* returnSizeButton() const { return returnSizeButton_; }
    MTButton* fullRotateButton() const { return fullRotateButton_; }
    MTButton* fullCaptureButton() const { return fullCaptureButton_; }
    MTTrackingButton* fullSizeBySizeButton() const { return fullSizeBySizeButton_; }
    MTButton* fullSendURLButton() const { return fullSendURLButton_; }
    MTButton* fullMobileHotspotButton() const { return fullMobileHotspotButton_; }
    MTButton* fullHideButton() const { return fullHideButton_; }
    MTButton* fullBackButton() const { return fullBackButton_; }
    MTButton* fullHomeButton() const { return fullHomeButton_; }
    MTButton* fullMenuButton() const { return fullMenuButton_; }
    void initializeFullScreenButtons();
    void initButtonsLocation();
    // A left press or release at `p` (the window's top-left coordinates), before dispatch.
    void fullScreenMouseDown(const QPoint& p);
    void fullScreenMouseUp(const QPoint& p);
    void toggleAllFullButtons();
    void shouldHideAllFullButtons(bool hide);
    void shouldOptimizeRect();
    bool isHide() const { return isHide_; }
    void updateFullScreenButtonState(bool enabled);
    // The presentation button's look follows the phone-screen window's presentation mode.
    void setPresentationLook(bool on);
    // Hit tests for the pointer cursor: `p` in the window's top-left coordinates.
    bool pointInButtons(const QPoint& p) const;
    bool pointInBubblePopup(const QPoint& p) const;
    void cursorUpdate(QEvent* event, const QPoint& p);

signals:
    // The lent views were taken (true) or given back (false); the rotation ended.
    void lendingChanged(bool lent);
    void rotationEnded(int degree);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PTLFullScreenWindowController();
    void initializeFullScreen();
    void updatePTLView();
    void placeLentViews();
    void returnPTLView();
    void makeRotateWindow();
    void sendPTLWindowRotate();
    void startRotation();
    void animateFadeOut_opacity();
    void animateFadeIn_opacity();
    void startFade(int step, double from, double to, int milliseconds);
    void animationDidStop();
    QRect toGlobal(const QRectF& screenBottomLeft) const;
    int windowState() const;
    void setToolTipIfEnabled(MTButton* b, const char* key);
    MTButton* makeSideButton(int type);

    PTLFullScreenWindow* window_ = nullptr;
    QPointer<QWindow> filtered_;
    PTLFullScreenBackgroundView* backgroundView_ = nullptr;
    QWidget* controllView_ = nullptr;
    PTLFullScreenRotationWindow* rotationWindow_ = nullptr;
    QuickPanel* quickPanelView_ = nullptr;
    MTButton *returnSizeButton_, *fullRotateButton_, *fullCaptureButton_, *fullSendURLButton_,
        *fullMobileHotspotButton_, *fullHideButton_, *fullBackButton_, *fullHomeButton_, *fullMenuButton_;
    MTTrackingButton* fullSizeBySizeButton_;

    QPointer<MouseCapturingView> mouseCapturingView_;
    QPointer<TurnableGLView> ptlView_;
    QPointer<SkinContentView> lender_;
    // The skin's children that lay right above each lent view, so the order comes back.
    QPointer<QWidget> aboveVideo_, aboveInput_;
    QPointer<CapturingView> boundView_;
    QRect mainDisplayRect_;  // global (top-left) coordinates
    QRect terminalRect_;
    int currentRotateDegree_ = 0;
    double mRatio_ = 0;
    bool rotating_ = false;
    bool activateFullScreen_ = false;
    int animationStep_ = 0;
    QRectF targetFrame_;  // bottom-left screen coordinates
    double targetAngle_ = 0;
    QImage capturedImage_;
    bool safeClosing_ = false;
    bool sideBySideEnable_ = false;
    bool isHide_ = false;
    bool hidesOnDeactivate_ = false;
    double scale_ = 1.0;
    QVariantAnimation fade_;
    std::recursive_mutex lock_;
    std::function<void(const Notification&)> pendingAction_;
    std::any pendingObject_;
    bool hasPending_ = false;
};
