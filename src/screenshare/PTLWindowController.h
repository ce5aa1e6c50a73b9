// The phone-screen window: shows the phone's screen in a device frame while screen sharing
// runs. One controller per session (created on first use, destroyed when the session stops),
// driven by the session through direct calls: window state, connection record, tips, closing,
// rotation. The window keeps a 16:9 content shape (the X11 aspect hint, the skin's chrome as
// the base size), a minimum size tied to its screen and a frame stored across runs.
//
// Everything the window asks of higher parts goes through PTLWindowHost; what it tells
// them goes out as notifications on the default centre.
//
// Threads: the main thread, except closePTLwindow (any thread) and sharedInstance /
// destroyInstance (locked).
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>

#include "screenshare/CapturingView.h"
#include "screenshare/NewToolBoxView.h"
#include "screenshare/PTLServices.h"
#include "screenshare/PTLWindowHost.h"
#include "widgets/MTButton.h"

class KeyboardCapturingWindow;
class QuickInputWindowController;
class Settings;
class SkinContentView;
class QMenuBar;

class PTLWindowController : public QObject, public PTLWindowServices, public ToolBoxViewDelegate {
    Q_OBJECT
public:
    static PTLWindowController* sharedInstance();
    static void destroyInstance();
    static bool hasInstance();
    ~PTLWindowController() override;

    KeyboardCapturingWindow* window() const { return window_.get(); }
    SkinContentView* skinContentView() const { return skin_; }

    // Showing.
    void showWindowWithReposition() override;
    void showWindow() override;
    void orderOut() override;
    bool isWindowVisible() const override;
    void makeInvisible() override;

    // State.
    int state() const override { return state_; }
    void setState(int state) override;
    bool isDidLoad() const override { return isDidLoad_; }

    // Session data. The record's fields read: "isTabletMode", "orientationType", "screenRatio",
    // "hasHardwareKeys", "hasHardwareMenuKey", "isSupportTraybar", "isSupportSymmetric", "ptlType".
    void setConnectionInfo(const std::shared_ptr<MCConnectionRecord>& record) override;
    void setConnectionInfo(std::optional<PTLConnectionInfo> info) { connectionInfo_ = std::move(info); }
    const std::optional<PTLConnectionInfo>& connectionInfo() const { return connectionInfo_; }
    void setIsVerticalDisplay(bool on);
    bool isVerticalDisplay() const { return isVerticalDisplay_; }
    void setIsSrcSupportClipboard(bool on) { isSrcSupportClipboard_ = on; }
    bool isSrcSupportClipboard() const { return isSrcSupportClipboard_; }
    bool checkApkVersion(const QString& version);
    bool isSupportAddThisApp() const { return isSupportAddThisApp_; }
    void setSourceWorkingSate(int state) override;
    bool hasHardwareMenuKey() const { return hasHardwareMenuKey_; }
    bool isUpdateCursor() const { return isUpdateCursor_; }

    // Showing and hiding the mirrored screen.
    void visiablePTLWindowNotification();
    void invisiablePTLWindowNotification();
    void didClickSourceWorkingViewButton();
    void HandleMouseDownEvent();

    // Tips.
    void didShowTipFileTranfer();
    void didCloseTip() override;

    // Closing.
    // The close control: asks "Exit?" and answers false while the question is up (the window
    // stays); a yes closes the window then. With a confirmation runner the answer is at once.
    bool windowShouldClose();
    void ptlWindowCloseFromUser() override;
    void didClickNoUsbDisconnectOkButton();
    void closeSkinWindow();
    void closePTLwindow();
    void close();
    // How the close confirmation is run: answers the button (0 first, 1 second, -1 escape).
    // The default opens the message box (application modal, no event loop of its own) and acts
    // on its answer when it finishes.
    void setConfirmationRunner(std::function<int(QMessageBox&)> runner) {
        confirmationRunner_ = std::move(runner);
    }
    QMessageBox* closeConfirmation() const { return alert_; }

    // Toolbar and commands.
    MTButton* modeButton() const { return modeButton_; }
    MTButton* pinButton() const { return pinButton_; }
    MTButton* rotateButton() const { return rotateButton_; }
    MTButton* captureButton() const { return captureButton_; }
    MTButton* shareUrlButton() const { return shareUrlButton_; }
    MTButton* sidebysideButton() const { return sidebysideButton_; }
    void changeLoomWireModetoKMS();
    void changeSkinAlwaysOnTopState(bool on);
    bool alwaysOnTop() const { return alwaysOnTop_; }
    void didClickCaptureButton();
    CapturingView* boundView() const { return boundView_; }
    void didClickShareUrlButton();
    void didClickSideBySideButton() override;
    bool sideBySideEnable() const override { return sideBySideEnable_; }
    void setSideBySideEnable(bool on) override { sideBySideEnable_ = on; }
    void openToolBarBox();
    bool toolBarToggle() const { return toolBarToggle_; }
    // The tool box and its transparency drop-down (created on first opening).
    NewToolBoxView* toolBox() const { return toolBox_; }
    WinTransparencyView* transparencyView() const { return transparencyView_; }
    void toggleTransparencyView();
    // ToolBoxViewDelegate: the items run the window's own commands.
    void handleMouseUpEvent(ItemToolBoxView* item, int viewType) override;
    void minimizeSkinWindow();
    void maximizeSkinWindow();
    void willCloseQuickInputIfExist() override;
    // Opens the quick input window beside the skin, or closes the open one.
    void didClickQuickInputBtn();
    QuickInputWindowController* quickInputWindow() const { return quickInputWindow_.get(); }
    MTButton* quickInputButton() const { return quickInputButton_; }
    void menuButtonDidDown() { postSideKey(0, true); }
    void menuButtonDidUp() { postSideKey(0, false); }
    void homeButtonDidDown() { postSideKey(1, true); }
    void homeButtonDidUp() { postSideKey(1, false); }
    void backButtonDidDown() { postSideKey(2, true); }
    void backButtonDidUp() { postSideKey(2, false); }
    void updateToolItemsWithSourceWorkingSate(bool phoneInUse) override;
    void setToolBarButtonEnabled(bool enabled, const QString& toolTip) override;
    void hideButtonInSourceWorkingState() override;
    void showButton() override;
    void hideMirrorView() override;
    void showPauseView() override;
    void hidePauseView() override;
    void setDragStart(bool started) override;
    void didCreateStreamClient(const std::shared_ptr<PTLClientOperator>& client) override;
    void changePTLViewStateOncalling();
    void setToolBarSwitchModeToolTip();
    // The application menu bar shown in this window (Linux has no global menu bar).
    void setMenuBar(QMenuBar* bar);

    // Rotation.
    void rotateSkinWindow();
    void ptlAutoRotation(bool isHorizontal);
    void startRotateTo(int degree);
    // 0 portrait (the picture shown turned a quarter), 1 landscape (upright).
    int findCurrentRotateDegree() const { return currentRotateDegree_; }
    // The seam's form: the angle the picture is shown turned by, 0 or 90.
    int currentRotateDegree() const override { return currentRotateDegree_ == 0 ? 90 : 0; }
    bool isAutoRotate() const { return isAutoRotate_; }
    bool isAutoRotating() const { return isAutoRotating_; }
    bool isEnableAutoRoating() const { return isEnableAutoRoating_; }
    bool rotationRunning() const { return rotationRunning_; }
    QRect targetRect() const { return targetRect_; }
    // Delay before a rotation's animation starts (0.1 s); tests shorten it.
    void setRotationDelayMs(int ms) { rotationDelayMs_ = ms; }

    // Sizing and placement (Qt coordinates).
    void initializeWindowSize();
    double titlebarHeight() const;
    double getUIRatio() const;
    void windowDidChangeScreenProfile() { isScreenChanged_ = true; }
    void windowDidChangeScreen();
    void windowDidResize();
    void windowDidExitFullScreen(double menuBarHeight);
    void saveWindowFrame();
    // The X11 size hints: 16:9 screen area plus the skin's chrome, minimum size.
    void applySizeHints();
    QSize minimumWindowSize() const { return minSize_; }

    // The user defaults the window keeps its frame, ratio, pin and rotation in.
    static Settings& settings();

signals:
    void stateChanged(int state);
    void rotationFinished(int degree);
    void windowClosed();

private:
    PTLWindowController();
    void windowDidLoad();
    void initializeContentView();
    void initializeToolBarButtons();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A saved frame in the shape of the window's current orientation.
    QRect frameForOrientation(const QRect& saved, const QRect& visible) const;
    // Closes the tool box when it is open.
    void closeToolBarBox();
    // The rotate button's icon family follows the orientation (its own family while landscape).
    void updateRotateButtonType();
    void postSideKey(int key, bool down);
    void afterClosePaths(bool saveFrame);
    // The steps of a close the user confirmed.
    void closeAfterConfirmation();
    void didSkinViewRotate();
    void rotateAfterDelay();
    void updateWindowSizeToContentSize();
    void sendRotateNotificationWithDegree(int degree);
    QRect contentFrameFor(const QSizeF& screenArea, const QPointF& centre) const;
    void disableButtonsForSourceWorking();
    void windowWillMiniaturize();
    void windowDidDeminiaturize();

    std::unique_ptr<KeyboardCapturingWindow> window_;
    SkinContentView* skin_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    MTButton *modeButton_, *pinButton_, *rotateButton_, *captureButton_, *shareUrlButton_, *sidebysideButton_,
        *quickInputButton_;
    std::unique_ptr<QuickInputWindowController> quickInputWindow_;
    QPointer<NewToolBoxView> toolBox_;
    QPointer<WinTransparencyView> transparencyView_;
    QPointer<CapturingView> boundView_;
    QPointer<QMessageBox> alert_;
    std::function<int(QMessageBox&)> confirmationRunner_;

    int state_ = PTLWindowStateDisconnected;
    std::optional<PTLConnectionInfo> connectionInfo_;
    std::shared_ptr<MCConnectionRecord> record_;
    QRect targetRect_;
    int currentRotateDegree_ = 1;
    std::optional<int> pendingRotation_;
    bool rotationRunning_ = false;
    int rotationDelayMs_ = 100;
    bool isDidLoad_ = false;
    bool isVerticalDisplay_ = false;
    bool hasHardwareMenuKey_ = false;
    bool isSrcSupportClipboard_ = false;
    bool isUpdateCursor_ = false;
    bool isSupportAddThisApp_ = false;
    bool toolBarToggle_ = false;
    bool alwaysOnTop_ = false;
    bool sideBySideEnable_ = false;
    bool isAutoRotate_ = false;
    bool isAutoRotating_ = false;
    bool isEnableAutoRoating_ = false;
    QSize lastScreenResolution_;
    bool isScreenChanged_ = false;
    QSize minSize_;
    bool closing_ = false;
};
