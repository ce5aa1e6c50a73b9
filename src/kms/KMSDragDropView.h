// The desktop's side of a drag of the phone's files out of the virtual screen: when the pointer
// comes back onto the desktop with the phone's drag going on, a drag of promised files starts
// under it. A file manager that speaks X Direct Save answers with the folder it wants the files
// in; the phone's files are then downloaded there. The drag carries no file itself.
//
// Threads: the main thread. The drag runs Qt's drag loop, so it starts on a later turn of the
// event loop than the call that asks for it (which may be inside the pointer engine's handling).
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class KMSDragDropView : public QObject {
    Q_OBJECT
public:
    // `folder`: where an X Direct Save target wants the files (empty without one); `dropped`:
    // something took the drop (false: the drag was cancelled or dropped where nothing takes it).
    using Done = std::function<void(const QString& folder, bool dropped)>;

    explicit KMSDragDropView(QObject* parent = nullptr);
    ~KMSDragDropView() override;

    // Starts the drag of `fileCount` files; `done` is called once, when the drag has ended and
    // the target has said where (or that it will not).
    void startDrag(int fileCount, Done done);

    // A drag was started and has not ended yet.
    bool bDraggingStart() const { return bDraggingStart_; }
    // The number of files being dragged, as text.
    QString bFileNumber() const { return bFileNumber_; }

private:
    bool bDraggingStart_ = false;
    QString bFileNumber_;
};
