// The pointer engine of keyboard and mouse sharing. While it runs, its input source reports every
// pointer and key event of the desktop. As long as the pointer is on a desktop display the events
// are the desktop's; when the pointer is pushed past the outer edge of a display into a virtual
// screen standing for the phone, the engine has the source take the pointer and keyboard and hide
// the cursor, and hands moves, buttons, wheel and keys, in phone pixels and as scan codes, to its
// delegate (the KMS controller). Pushing back over the inner edge puts the pointer at the matching
// point of the display and gives it back to the desktop.
//
// Every key and button that went down on the phone gets its release when the pointer leaves the
// phone or the engine stops, so nothing stays pressed there.
//
// A drag of files that another application runs on the desktop may be pushed over the edge too.
// Its source holds the pointer until the drop, so the pointer is not taken then: it stays at the
// edge, and the engine follows the raw moves alone. The keys stay the desktop's; Escape, which
// cancels the drag there, brings the pointer back to the desktop. At the release the pointer is
// taken as usual, the drag being over.
//
// A second, process-wide instance (`sharedInstance`) is never started: it only carries the flags
// `didVisitVirtualScreen` and `isInVirtualScreen` for the notification bubbles.
//
// Threads: every member runs on the main thread; the source queues its events there.
#pragma once

#include <QList>
#include <QTimer>
#include <set>

#include "foundation/MTOperator.h"
#include "kms/KMSActualScreen.h"
#include "kms/KMSInputSource.h"

class KMSScreenManager;

// The KMS controller, as the engine's delegate. Positions are phone pixels.
class KMSScreenManagerDelegate {
public:
    virtual ~KMSScreenManagerDelegate() = default;
    virtual void screenManagerActivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen&) {}
    virtual void screenManagerDeactivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen&) {}
    virtual void screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                  QPointF) {}
    virtual void screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*,
                                                                         const KMSVirtualScreen&, QPointF) {}
    virtual void screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*,
                                                                       const KMSVirtualScreen&, QPointF) {}
    virtual void screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*,
                                                                          const KMSVirtualScreen&, QPointF) {}
    virtual void screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*,
                                                                        const KMSVirtualScreen&, QPointF) {}
    virtual void screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*,
                                                                          const KMSVirtualScreen&, QPointF) {}
    virtual void screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*,
                                                                        const KMSVirtualScreen&, QPointF) {}
    virtual void screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                   QPointF) {}
    virtual void screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*,
                                                                     const KMSVirtualScreen&, QPointF) {}
    virtual void screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                             qint32) {}
    virtual void screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                           qint32) {}
    // The pointer goes onto the phone with the left button held, from `location` on the desktop:
    // whether a desktop drag of files goes with it (true), and is to be followed there.
    virtual bool screenManagerShouldFollowDesktopDrag(KMSScreenManager*, const KMSVirtualScreen&,
                                                      QPointF /*location*/) {
        return false;
    }
    // A key of the desktop's own (the mode-change hot key, a reserved application key, as the
    // hot-key store's key code and modifier mask) went down while the keyboard is held for the
    // phone; it is not sent to the phone, and its release is not either.
    virtual void screenManagerDesktopShortCutInVirtualScreen(KMSScreenManager*, int /*keyCode*/,
                                                             quint32 /*modifier*/) {}
};

inline const QString KMSScreenManagerErrorDomain = QStringLiteral("KMSScreenManagerErrorDomain");
enum KMSScreenManagerErrorCode : int {
    KMSScreenManagerErrorNoInput = 1,  // the input source did not start or failed
};

struct KMSScreenManagerConfig {
    KMSInputSourceFactory sourceFactory;  // null: the X11 desktop's
    // The displays' names and frames; null: the screens of the Qt application.
    std::function<QList<std::pair<QString, QRectF>>()> displays;
    int cursorShowDelayMs = 1000;  // after leaving, entries wait for the next event or this long
    // Whether a key (the hot-key store's key code and modifier mask) belongs to the desktop; null:
    // the hot-key store over the standard user defaults.
    std::function<bool(int keyCode, quint32 modifier)> isRegisteredShortCut;
};

class KMSScreenManager : public MTOperator, public KMSInputSink {
    Q_OBJECT
public:
    explicit KMSScreenManager(KMSScreenManagerConfig config = {});
    ~KMSScreenManager() override;
    QString className() const override { return QStringLiteral("KMSScreenManager"); }

    static KMSScreenManager& sharedInstance();

    void setDelegate(KMSScreenManagerDelegate* delegate) { delegate_ = delegate; }
    void setVirtualScreenSize(QSizeF size);
    QSizeF virtualScreenSize() const { return virtualScreenSize_; }
    void setMouseSpeed(double speed) { mouseSpeed_ = speed; }
    double mouseSpeed() const { return mouseSpeed_; }
    // The factor a move inside the phone is scaled by, besides the raw delta itself.
    static double speedFactor(double mouseSpeed);

    const QList<std::shared_ptr<KMSActualScreen>>& actualScreens() const { return actualScreens_; }
    std::shared_ptr<KMSVirtualScreen> activeVirtualScreen() const { return activeVirtualScreen_; }
    std::shared_ptr<KMSActualScreen> lastActualScreen() const { return lastActualScreen_; }
    QPointF virtualScreenLocation() const { return virtualScreenLocation_; }
    QPointF location() const { return location_; }
    bool isInVirtualScreen() const { return activeVirtualScreen_ != nullptr; }
    // A desktop drag is on the phone, the pointer left to its source.
    bool isFollowingDesktopDrag() const { return followsDesktopDrag_; }
    bool isInVirtualScreenWithRelativePosition(int* relativePosition) const;
    std::shared_ptr<KMSActualScreen> actualScreenForLocation(QPointF location) const;
    bool isRectIntersectWithAnyActualScreens(const QRectF& rect) const;
    quint64 warpCount() const { return warpCount_; }

    // Rebuilds the display list (reusing the objects of displays still there) and the virtual
    // screens; the pointer goes back to the desktop.
    void refreshScreens();
    void updateVirtualScreens();
    void resetToCurrentGlobalPoint();

    // The flags of the shared instance.
    bool checkIfInVirtualScreen() const { return isInVirtualScreenFlag_; }
    void setIsInVirtualScreen(bool on) { isInVirtualScreenFlag_ = on; }
    bool didVisitVirtualScreen() const { return didVisitVirtualScreen_; }
    void setDidVisitVirtualScreen(bool on) { didVisitVirtualScreen_ = on; }

    // The source's events (main thread).
    void inputSourceDidReceiveEvent(const KMSInputEvent& event) override;
    void inputSourceDidFail(const QString& why) override;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void handleMouseEvent(const KMSInputEvent& event);
    void handleKeyboardEvent(const KMSInputEvent& event);
    void handleMouseEventInVirtualScreen(const KMSInputEvent& event,
                                         const std::shared_ptr<KMSVirtualScreen>& screen, QPointF position);
    void didFocusInToVirtualScreen(const std::shared_ptr<KMSVirtualScreen>& screen, QPointF location,
                                   bool followDesktopDrag);
    void leaveVirtualScreen(const std::shared_ptr<KMSActualScreen>& display, QPointF location);
    void didFocusOutFromVirtualScreen(const KMSVirtualScreen& screen);
    void releasePressedOnPhone();

    KMSScreenManagerConfig config_;
    KMSScreenManagerDelegate* delegate_ = nullptr;
    std::unique_ptr<KMSInputSource> source_;
    QList<std::shared_ptr<KMSActualScreen>> actualScreens_;
    QSizeF virtualScreenSize_{0, 0};
    std::shared_ptr<KMSActualScreen> lastActualScreen_;
    std::shared_ptr<KMSVirtualScreen> activeVirtualScreen_;
    QPointF virtualScreenLocation_;
    QPointF location_;
    double mouseSpeed_ = 1.5;
    quint64 warpCount_ = 0;
    // The source's commands (captures and releases) so far; events read before the last one took
    // effect are stale for entering.
    quint64 captureEpoch_ = 0;
    // Just left the phone: no entry until the next desktop event or the show delay.
    bool justLeft_ = false;
    bool followsDesktopDrag_ = false;
    QTimer cursorShowTimer_;
    bool isDesktopShortCut(const KMSInputEvent& event, int* keyCode) const;

    std::set<qint32> keysDownOnPhone_;
    // X keycodes of the desktop's keys that went down on the phone: their releases stay the
    // desktop's too, whatever modifiers are held by then.
    std::set<quint32> desktopKeysDown_;
    std::set<int> buttonsDownOnPhone_;  // event types of the downs
    bool isInVirtualScreenFlag_ = false;
    bool didVisitVirtualScreen_ = false;
};
