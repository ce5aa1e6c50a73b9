// The base of every small window of the application (confirmations, notices, progress, about,
// help): a top-level window that builds its controls when it is made, is placed by the style
// bits of `showedWindowStyle` the first time it is shown ("when its window loads"), and owns
// itself while it is open: closing it tells its delegate and frees it afterwards.
//
// Style bits: 1 centre on the main controller's reference point; 2 (only without bit 1) centre
// on the screen under the pointer, or as bit 1 when no screen holds it; 16 take the level of
// the recently shown window. 17 is the default; 18 for the file-transfer progress popups; 0 for
// a popup made "by other means" (ordered front only).
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "widgets/LoomWireMainWindow.h"
#include "widgets/WidgetsServices.h"

class MLPopupWindowController;

class MLPopupWindowControllerDelegate {
public:
    virtual ~MLPopupWindowControllerDelegate() = default;
    virtual void popupWillClose(MLPopupWindowController* /*popup*/) {}
    virtual void popupBecomeKeyWindow(MLPopupWindowController* /*popup*/) {}
};

class MLPopupWindowController : public TLWindow {
    Q_OBJECT
public:
    static constexpr int kStyleCentreOnReference = 1;
    static constexpr int kStyleCentreOnMouseScreen = 2;
    static constexpr int kStyleRecentLevel = 16;
    static constexpr int kDefaultStyle = 17;

    explicit MLPopupWindowController(int showedWindowStyle = kDefaultStyle, QWidget* parent = nullptr);
    ~MLPopupWindowController() override;

    // The class name the popup manager registers it under.
    QString popupClassName() const { return QString::fromLatin1(metaObject()->className()); }

    MLPopupWindowControllerDelegate* popupDelegate() const { return popupDelegate_; }
    void setPopupDelegate(MLPopupWindowControllerDelegate* delegate) { popupDelegate_ = delegate; }
    bool ignoreNotify() const { return ignoreNotify_; }
    void setIgnoreNotify(bool ignore) { ignoreNotify_ = ignore; }
    int showedWindowStyle() const { return showedWindowStyle_; }
    void setShowedWindowStyle(int style) { showedWindowStyle_ = style; }

    // Leaves the full-screen phone window first when it is visible, then loads (once) and shows
    // the window and brings it to the front.
    virtual void showWindow();
    // Loads the window if it has not loaded yet (placement and ordering run once).
    void loadWindowIfNeeded();
    bool isWindowLoaded() const { return loaded_; }
    // Orders the window front as key window (raise and activate).
    void orderFrontAsKey();
    // The window level (on X11: stays on top or not).
    void setLevel(PopupWindowLevel level);
    PopupWindowLevel level() const { return level_; }

    // Closes the window, tells the delegate (unless ignoreNotify) and frees the popup afterwards.
    // Subclasses add their bookkeeping and end with the base.
    virtual void closePopup();
    bool isClosed() const { return closed_; }

    // The text of a popup key: the "Popups" table, then the application's own, then `fallback`.
    static QString localized(const QString& key, const QString& fallback);
    // The key as its own fallback.
    static QString localizedKey(const QString& key) { return localized(key, key); }
    // A localised format with "%@" (or "%1$@", "%2$@") places filled from `arguments`, in one
    // pass: an argument is never read as a format itself.
    static QString formatWithObjects(const QString& format, const QStringList& arguments);
    // The same for every printf-style place of the string tables ("%d", "%s", "%i", "%@", with
    // "%1$d" positions): each is filled with the next text, never read as a format itself.
    static QString formatWithArguments(const QString& format, const QStringList& arguments);

signals:
    // The popup has closed (after the delegate was told).
    void popupClosed(MLPopupWindowController* popup);

protected:
    // Runs once, the first time the window is shown: placement by the style bits, then
    // ordered front. Subclasses that change the set-up override it and call the base.
    virtual void windowDidLoad();
    void placeByStyle();

    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MLPopupWindowControllerDelegate* popupDelegate_ = nullptr;
    bool ignoreNotify_ = false;
    int showedWindowStyle_ = kDefaultStyle;
    PopupWindowLevel level_ = PopupWindowLevel::Normal;
    bool loaded_ = false;
    bool closed_ = false;
};
