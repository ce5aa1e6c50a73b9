// The desktop clipboard kept in step with the phone. Changes made on the desktop are reported to
// the listeners (the keyboard/mouse and screen-sharing controllers), which send the new content
// to the phone on their channel; text and HTML from the phone are written into the clipboard
// without being reported back, so nothing the phone sent echoes to it.
//
// Qt tells us of every change of the clipboard (`QClipboard::dataChanged`, from the X selection
// owner changes), so nothing is polled: each change advances our own change counter, and a
// change is reported when the counter has moved past the one last seen. A write of our own
// moves the last seen counter with it.
//
// Clipboard text is the user's data: nothing here logs it.
//
// Threads: the main thread only; without a GUI application the clipboard is absent and the
// writes and reads do nothing.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>

#include "foundation/MTOperator.h"

class PasteboardManager;

class PasteboardManagerDelegate {
public:
    virtual ~PasteboardManagerDelegate() = default;
    // The desktop's clipboard changed.
    virtual void pasteboardManagerDidChangeContent(PasteboardManager*) {}
};

class PasteboardManager : public MTOperator {
    Q_OBJECT
public:
    // One instance for the process, created on first use (main thread).
    static PasteboardManager& sharedInstance();

    PasteboardManager();
    ~PasteboardManager() override;
    QString className() const override { return QStringLiteral("PasteboardManager"); }

    // Listeners are not owned; each is in the list at most once, in the order added. A listener
    // removes itself before it is freed.
    void addDelegate(PasteboardManagerDelegate* delegate);
    void removeDelegate(PasteboardManagerDelegate* delegate);

    // The clipboard's plain text, or empty.
    QString text() const;
    // Plain text from the phone; not reported to the listeners.
    void writeText(const QString& text);
    // An HTML fragment from the phone, stored as a document in the HTML type alone; not reported.
    void writeHTMLToClipboard(const QString& html);
    // The document `writeHTMLToClipboard` stores for a fragment.
    static QString htmlDocument(const QString& fragment);

    // Our own count of the clipboard's changes (ours and the desktop's) since the manager was
    // made, and the count last reported or written.
    qint64 changeCount() const { return changeCount_; }
    qint64 lastSeenChangeCount() const { return lastSeen_; }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void clipboardDidChange();
    void reportChange();

    QList<PasteboardManagerDelegate*> delegates_;
    qint64 changeCount_ = 0;
    qint64 lastSeen_ = 0;
    bool writing_ = false;
    bool watching_ = false;
    QMetaObject::Connection counter_;
};
