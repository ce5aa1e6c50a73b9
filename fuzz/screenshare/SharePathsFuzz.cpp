// Phone-given file names (one per line) through the folder download plan: whatever the names,
// every planned file and folder stays under the destination, a refused list plans nothing, and
// the phone-address check never answers a host other than the phone's or the forward's.
// The first byte picks which names already "exist" at the destination.
#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <cstdint>
#include <cstdlib>

#include "foundation/PhoneUrl.h"
#include "screenshare/PTLSharePaths.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QString dest = QStringLiteral("/fuzz/dest");
    const uint8_t existingMask = data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QList<PTLSharedFile> files;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        files << PTLSharedFile{line, 1, {}};
        if (files.size() > 64)
            break;
    }
    // Some top folders and their numbered siblings already exist.
    auto exists = [&](const QString& p) { return (qHash(p) & 7u) < (existingMask & 7u); };
    const auto plan = PTLSharePaths::prepareForDownloadFolderAtDestination(files, dest, exists);
    bool allSafe = true;
    for (const PTLSharedFile& f : files)
        allSafe = allSafe && PTLSharePaths::isSafeRelativeName(f.fileName);
    check(bool(plan) == allSafe);
    if (plan) {
        for (const PTLSharedFile& f : plan->files) {
            // Folder items are named from "/" under the destination; single files keep their name.
            const QString full = QDir::cleanPath(f.fileName.startsWith(QLatin1Char('/'))
                                                     ? dest + f.fileName
                                                     : dest + QLatin1Char('/') + f.fileName);
            check(full.startsWith(dest + QLatin1Char('/')));
            check(PTLSharePaths::isUnder(dest, full));
            check(!f.fileName.split(QLatin1Char('/')).contains(QStringLiteral("..")));
        }
        for (const QString& folder : plan->folders) {
            check(PTLSharePaths::isUnder(dest, folder));
            check(QDir::cleanPath(folder).startsWith(dest));
        }
    }
    // The same bytes as an address the phone asks the Mac to open.
    const auto url =
        PhoneUrl::resolve(QUrl(text), QStringLiteral("192.168.7.9"), existingMask & 1, [](int port) {
            return ServiceInfo{QStringLiteral("127.0.0.1"), port};
        });
    if (url) {
        check(url->scheme() == QStringLiteral("http") || url->scheme() == QStringLiteral("https"));
        check(url->host() == QStringLiteral("192.168.7.9") || url->host() == QStringLiteral("127.0.0.1"));
    }
    return 0;
}
