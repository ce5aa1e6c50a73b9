// Dragging files that do not exist yet out of a window into a file manager: the X Direct Save
// protocol (XDS) over a Qt drag. The drag offers the type "XdndDirectSave0" with a file name;
// a target that speaks XDS writes the URI where it wants the file onto the source window and
// asks for the selection in that type, and the source answers "S" and keeps the URI. The files
// themselves are delivered later by whoever owns them (the phone sends them to that folder).
//
// The target asks for the selection after the drop, when the drag loop has already ended, so the
// answer comes through a callback: with the URI once the target asked for it, or with nothing
// when the drag ends without that (no drop, a drop on something that does not speak XDS, or a
// target that gave up). It is called once, on the main thread.
//
// Threads: the main thread (Qt's drag loop runs inside `exec`).
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QUrl>
#include <functional>
#include <optional>

class XdsDragSource {
public:
    using Done = std::function<void(const std::optional<QUrl>& uri)>;

    // Runs the drag from `source` (a widget) with `image` under the pointer, offering `fileName`;
    // blocks until the drop or the cancel. Answers whether something accepted the drop.
    static bool exec(QObject* source, const QImage& image, const QPoint& hotSpot, const QString& fileName,
                     Done done);
};
