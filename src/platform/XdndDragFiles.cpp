#include "platform/XdndDragFiles.h"

#include <QUrl>

#include <X11/Xlib.h>

#include <memory>

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

}  // namespace

bool XdndDragFiles::isDesktopDragRunning() {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    Display* d = display.get();
    if (!d || XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False)) == None) {
        return false;
    }
    // The only way X tells whether another client holds the pointer is a grab of our own that
    // it refuses; one that succeeds is given back at once.
    const int grab = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                                  CurrentTime);
    if (grab == GrabSuccess) {
        XUngrabPointer(d, CurrentTime);
        XSync(d, False);
    }
    return grab == AlreadyGrabbed;
}

QStringList XdndDragFiles::localFilesOfUriList(const QByteArray& uriList) {
    QStringList files;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QUrl url = QUrl::fromEncoded(line);
        if (url.isValid() && url.isLocalFile()) {
            files << url.toLocalFile();
        }
    }
    return files;
}
