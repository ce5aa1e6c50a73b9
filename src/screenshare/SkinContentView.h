// The phone-screen window's content: the device skin drawn around the mirrored screen, the
// video view (`PTLGLView`) and the input surface over it (one 16:9 rectangle), the side strip
// with the toolbar, window and side-key buttons, and the overlays (connecting, pause, no USB,
// phone in use, tips). It also owns the stream's drawing side for the window: the stream's view
// controller, the media session, the frame presenter and the stream request handler.
//
// Layout is computed in a logical frame: the screen area's size, with width and height
// exchanged while the skin is shown turned a quarter. The video rectangle is the largest 16:9
// rectangle centred in it, measured from the bottom left as the geometry functions do and
// converted to widget coordinates in one place (`toDisplay`).
//
// Threads: the main thread only, except the decoder's "Hide_Connecting_window", which is moved
// to the main thread.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

#include "foundation/NotificationCenter.h"
#include "screenshare/MouseCapturingView.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/SkinProfile.h"
#include "stream/render/VideoFramePresenter.h"

class TurnableGLView;
class PTLViewController;
class PTLWindowController;
class StreamMediaSession;
class StreamRequestHandler;
class TLConnectingView;
class PauseResumeView;
class NoUsbDisconnectedView;
class SourceWorkingView;
class TipFileTranferView;

class SkinContentView : public QWidget, public MouseCapturingView::Host, public VideoFramePresenter::Host {
    Q_OBJECT
public:
    enum class Front { Connecting, Mirror, NoUsb, SourceWorking };
    static constexpr int kStripWidth = 56;

    explicit SkinContentView(PTLWindowController* owner, QWidget* parent = nullptr);
    ~SkinContentView() override;

    // Skin profiles.
    void setSkinWithModelName(const QString& name);
    void loadSkinProfileWithModelName(const QString& name);
    void loadCorrespondingRotateSkinProfileWithModelName(const QString& name);
    // Makes the portrait (false) or landscape (true) profile the one in use.
    void setSkinProfile(bool landscape);
    const std::optional<QVariantMap>& skinProfile() const {
        return inUseLandscape_ ? rotateSkinProfile_ : descapeSkinProfile_;
    }
    const std::optional<QVariantMap>& descapeSkinProfile() const { return descapeSkinProfile_; }
    const std::optional<QVariantMap>& rotateSkinProfile() const { return rotateSkinProfile_; }
    // The profile document; tests give their own.
    void setProfileDocument(std::optional<QVariantMap> document) { document_ = std::move(document); }

    QSizeF initSize() const { return initSize_; }
    QSizeF minSize() const { return minSize_; }
    QSizeF maxSize() const { return maxSize_; }
    double viewRatio() const { return viewRatio_; }
    double skinSizeRatio();
    double imageHeight() const { return imageHeight_; }
    ptlgeom::SkinRatios ratios();

    // Layout.
    void updateComponentsFrame(bool resizing);
    void updatePTLView();
    // Space the skin adds around the screen area (bezel and side strip), in widget pixels.
    QMargins chromeMargins();
    QSizeF logicalScreenSize() const;
    // Video rectangle in the logical frame (bottom-left) and in widget coordinates.
    QRectF videoRectLogical() const { return videoLogical_; }
    QRect videoRectDisplay() const;
    QRectF toDisplay(const QRectF& logicalBottomLeft) const;
    void willAnimateRotation();
    void didAnimateRotation();
    void setRotated(bool turned);
    bool rotated() const { return rotated_; }
    void setIsVertical(bool) {}

    // Overlays and the connecting phase.
    void ptlViewBringSubviewToFront(Front v);
    void startConnectingAnimation();
    void startConnectingAnimationAfterDelay();
    void stopConnectingAnimation();
    void callStopConnectingAnimation();
    void didFirstFrameArrived(int status);
    void gotStartStreaming(int desktopMode);
    void hideConnectingWindow();
    void hiddenButtonWhenConnecting();
    void showButtonWhenConnected();
    void hideButtonInSourceWorkingState();
    void showButton();
    void showPauseView();
    void hidePauseView();
    void resumeView();
    void togglePauseResumeTest();
    bool getPauseViewStatus() const { return shouldShowPauseView_; }
    bool pausePending() const { return pausePending_; }
    void showNoUsbDisconnectedView();
    void hideNoUsbDisconnectedView();
    bool connectingShown() const;

    // Tips.
    void drawTipForEachStep();
    void changeStageOfTip();
    void stopTimer();
    void updateTipView();
    int typeTip() const { return typeTip_; }
    bool isShowTip() const override { return isShowTip_; }
    void setIsShowTip(bool on) { isShowTip_ = on; }
    QTimer* tipTimer() const { return myTimer_.get(); }

    // Right-click menu actions.
    void enableKeyboardMouse();
    void closePTLView();

    // Pointer feedback.
    void cursorUpdate(QEvent* event);

    // MouseCapturingView::Host
    bool mouseRightClickStatus() const override { return mouseRightClickStatus_; }
    void setMouseRightClickStatus(bool on) override { mouseRightClickStatus_ = on; }
    bool turned() const override { return rotated_; }
    int ptlType() const override;
    // VideoFramePresenter::Host
    bool isMinimized() const override;
    bool takeInfoAndBufferStatus() override;

    bool isScreenRendered() const { return isScreenRendered_; }
    bool isVynScreenFound() const { return isVynScreenFound_; }
    bool isVynStarted() const { return isVynStarted_; }
    bool hasHardwareKeys() const { return hasHardwareKeys_; }
    bool isSupportSideBySide() const { return isSupportSideBySide_; }
    void setIsSupportSideBySide(bool on) { isSupportSideBySide_ = on; }
    void setHasHardwareKeys(bool on) { hasHardwareKeys_ = on; }

    TurnableGLView* ptlView() const { return ptlView_; }
    MouseCapturingView* mouseCapturingView() const { return mouseCapturingView_; }
    TLConnectingView* connectingView() const { return connectingView_; }
    PauseResumeView* pauseView() const { return pauseView_; }
    NoUsbDisconnectedView* noUsbDisconnectedView() const { return noUsbView_; }
    SourceWorkingView* sourceWorkingView() const { return sourceWorkingView_; }
    TipFileTranferView* tipFileTranferView() const { return tipView_; }
    QWidget* sideMenuContainer() const { return strip_; }
    QToolButton* toolBarButton() const { return toolBarButton_; }
    QToolButton* minimizeButton() const { return minimizeButton_; }
    QToolButton* maximizeButton() const { return maximizeButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QToolButton* menuButton() const { return menuButton_; }
    QToolButton* homeButton() const { return homeButton_; }
    QToolButton* backButton() const { return backButton_; }
    QWidget* toolbarBox() const { return toolbarBox_; }

    // The stream's drawing side owned by the window.
    PTLViewController* viewController() const { return viewController_.get(); }
    VideoFramePresenter* presenter() const { return presenter_.get(); }
    StreamMediaSession* mediaSession() const { return media_.get(); }
    StreamRequestHandler* requestHandler() const { return requestHandler_.get(); }

signals:
    // Posted-on-main events tests can wait for.
    void connectingEnded();
    void pauseViewChanged(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void registerNotifications();
    void applyProfileGeometry(const QVariantMap& profile);
    void placeOverlay(QWidget* overlay);
    void layoutStrip();
    QToolButton* makeButton(const QString& text, const QString& tip);
    skinprofile::SkinGeometry displayGeometry() const;

    PTLWindowController* owner_;
    std::optional<QVariantMap> document_;
    bool documentLoaded_ = false;
    std::optional<QVariantMap> descapeSkinProfile_, rotateSkinProfile_;
    bool inUseLandscape_ = false;
    QSizeF initSize_, minSize_, maxSize_;
    double viewRatio_ = 1.0;
    double skinSizeRatio_ = 0;
    double imageWidth_ = 0, imageHeight_ = 0;
    bool rotated_ = false;
    bool hasHardwareKeys_ = false;
    bool isSupportSideBySide_ = false;
    QRectF videoLogical_;

    bool isScreenRendered_ = false;
    bool isVynScreenFound_ = false;
    bool isVynStarted_ = false;
    bool bufferStatus_ = false;
    bool infoStatus_ = false;
    bool shouldShowPauseView_ = false;
    bool pausePending_ = false;
    bool mouseRightClickStatus_ = false;
    int typeTip_ = 1;
    std::unique_ptr<QTimer> myTimer_;
    bool isShowTip_ = false;
    bool isTipRotate_ = false;
    bool pauseToggle_ = false;

    TurnableGLView* ptlView_;
    MouseCapturingView* mouseCapturingView_;
    TLConnectingView* connectingView_;
    PauseResumeView* pauseView_;
    NoUsbDisconnectedView* noUsbView_;
    SourceWorkingView* sourceWorkingView_;
    TipFileTranferView* tipView_;
    QWidget* strip_;
    QWidget* toolbarBox_;
    QToolButton *toolBarButton_, *minimizeButton_, *maximizeButton_, *closeButton_;
    QToolButton *menuButton_, *homeButton_, *backButton_;

    std::unique_ptr<PTLViewController> viewController_;
    std::unique_ptr<VideoFramePresenter> presenter_;
    std::unique_ptr<StreamMediaSession> media_;
    std::unique_ptr<StreamRequestHandler> requestHandler_;
    NotificationObserverSet observers_;
};
