// A small drop target of our own put under the pointer while another application's drag of files
// is carried onto the phone. The pointer stays at the display edge all that time, in the drag
// source's hands; whatever window lies there would get the drop at the release. Put there, the
// catcher is the drag's target instead: it reads the files the drag offers ("text/uri-list") as
// the drag enters it, and takes the drop at the release, as a copy only, so that the source keeps
// its files whatever it proposed.
//
// The source finds the window under the pointer only when the pointer moves; once the catcher is
// on screen the pointer is moved by one pixel, to the inner side, within the catcher.
//
// Threads: the main thread (a Qt window; the drag's events come through the Qt event loop).
#pragma once

#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <optional>

class XdndDropCatcher : public QWindow {
    Q_OBJECT
public:
    XdndDropCatcher();
    ~XdndDropCatcher() override;

    // Shows the catcher around the pointer at `at` (global), and moves the pointer by one pixel
    // towards `inward` (a unit step: (-1, 0) at a right edge) once it is on screen.
    void showAt(QPoint at, QPoint inward);
    // Hides it; a drag over it leaves, and a `whenDragEnds` waiting gets no files.
    void hideCatcher();

    // The files of the drag over the catcher now; empty when none is over it.
    QStringList files() const { return files_; }
    bool isDragOver() const { return dragOver_; }
    // `done` is called once, on the main thread: with the files when the drag is dropped on the
    // catcher, empty when it leaves or the catcher is hidden; at once when that happened already
    // since it was shown, or when no drag is over it now. A source that says neither (it ended without a
    // word) is given up on after a while.
    void whenDragEnds(std::function<void(const QStringList&)> done);

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    void finish(const QStringList& files);
    // The drag dropped on the catcher (its files) or left it (none), told to the wait for it or
    // kept for the wait to come.
    void dragEnded(const QStringList& files);

    QStringList files_;
    bool dragOver_ = false;
    QPoint nudgeTo_;
    bool nudgePending_ = false;
    std::function<void(const QStringList&)> done_;
    std::optional<QStringList> ended_;
    QTimer giveUp_;
};
