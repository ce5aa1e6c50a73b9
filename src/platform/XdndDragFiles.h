// Another application's drag on the X desktop (an XDND drag, from a file manager for instance):
// whether one is running now, and the local files in the "text/uri-list" document a drag offers.
//
// Threads: any thread; each call that asks the X server has a connection of its own, so nothing
// of the application's own toolkit connection (its drag and drop, its clipboard) is disturbed.
#pragma once

#include <QByteArray>
#include <QStringList>

class XdndDragFiles {
public:
    // A drag runs on the desktop: a window owns the drag selection ("XdndSelection") and another
    // client holds the pointer, as a drag's source does until the drop. A stale owner of the
    // selection alone (sources keep it after their drag ended) is no drag.
    static bool isDesktopDragRunning();

    // The local paths in a "text/uri-list" document, in its order: one URI a line, "#" lines are
    // comments, lines end with CR LF (or LF alone); URIs that are not local files are left out.
    static QStringList localFilesOfUriList(const QByteArray& uriList);
};
