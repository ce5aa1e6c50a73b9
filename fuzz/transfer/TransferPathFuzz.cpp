// Arbitrary bytes as a name from the phone: the name check, then, for a name it lets through,
// the folders and the file made for it inside a scratch destination. Whatever the name, nothing
// may appear outside the destination, and an accepted name is relative, has no empty, "." or ".."
// component and no control character.
#include <unistd.h>
#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "files/TLSafeDestination.h"

namespace {

struct Scratch {
    QTemporaryDir root;
    QString dest() const { return root.path() + "/dest"; }
};

Scratch& scratch() {
    static Scratch s;
    static const bool made = QDir().mkpath(s.dest());
    (void)made;
    return s;
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString wire = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> relative = TLSafePath::relativePathFromWireName(wire);
    if (relative) {
        check(!relative->isEmpty() && !relative->startsWith('/'));
        for (const QString& part : relative->split('/')) {
            check(!part.isEmpty() && part != "." && part != "..");
        }
        for (QChar c : *relative) {
            check(c.unicode() >= 0x20 && c.category() != QChar::Other_Control);
        }
        Scratch& s = scratch();
        TLSafeDestination destination(s.dest());
        const qsizetype slash = relative->lastIndexOf('/');
        if (slash > 0) {
            destination.makeFolders(relative->left(slash));
        }
        const int fd = destination.createFile(*relative);
        if (fd >= 0) {
            ::close(fd);
            check(destination.removeRegularFile(*relative));
        }
        // The only thing beside the scratch root's destination is the destination itself.
        QDirIterator it(s.root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            check(it.next() == s.dest());
        }
        QDir(s.dest()).removeRecursively();
        QDir().mkpath(s.dest());
    }
    TLSafePath::numberedName(wire, 1);
    return 0;
}
