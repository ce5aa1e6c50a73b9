// A phone's favourites as the settings file keeps them (JSON under the phone's serial number):
// read back through the settings file by the application core and merged with the phone's app
// list, and decoded by the dashboard (icons as Base64 PNG) and laid out by its rules.
//
// Input: the stored text; optionally a NUL byte and the phone's app list as a JSON array.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/LoomWireFavourites.h"
#include "app/UserDefaultUtil.h"
#include "dashboard/FavouriteList.h"
#include "foundation/Settings.h"

namespace {

const QString kSerial = QStringLiteral("R5CR1234567");

void ensureApp() {
    static int argc = 1;
    static char name[] = "favourites_file_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    (void)app;
}

QList<QVariantMap> maps(const QVariantList& list) {
    QList<QVariantMap> out;
    for (const QVariant& v : list) {
        out << v.toMap();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApp();
    static QTemporaryDir* folder = new QTemporaryDir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QByteArray stored = cut < 0 ? bytes : bytes.left(cut);
    const QList<QVariantMap> phoneApps =
        cut < 0 ? QList<QVariantMap>()
                : maps(QJsonDocument::fromJson(bytes.mid(cut + 1)).array().toVariantList());

    // Written and read back through the file, as one run of the application leaves it to the next.
    const QString path = folder->filePath(QStringLiteral("TorvaneVyn.conf"));
    QFile::remove(path);
    {
        Settings writer(path);
        writer.setValue(kSerial, stored);
        writer.synchronize();
    }
    Settings settings(path);

    QList<QVariantMap> saved;
    for (const QVariant& entry :
         UserDefaultUtil(settings).getListFavoritesAppByDeviceCode(kSerial).value_or(QVariantList())) {
        saved << entry.toMap();
    }
    const LoomWireFavourites::MergeResult merged = LoomWireFavourites::mergeFavorites(saved, phoneApps);
    // The merge keeps the saved list's length, the file transfer third and "Add" last; from the
    // defaults it is four entries and the phone's music and gallery apps.
    if (!merged.fromDefaults &&
        (merged.favourites.size() != saved.size() ||
         merged.favourites.at(2).value("name").toString() != QLatin1String("File_Transferor") ||
         merged.favourites.last().value("name").toString() != QLatin1String("Add"))) {
        std::abort();
    }
    (void)LoomWireFavourites::markShownApps(phoneApps, merged.favourites);

    // The dashboard's reading of the same file, and its rules over what it read.
    if (auto icons = FavouriteStore(settings).load(kSerial)) {
        QVariantList records;
        for (const QVariantMap& app : phoneApps) {
            records << app;
        }
        FavouriteList::addFavoriteApps(*icons, records);
        const int count = int(icons->size());
        (void)FavouriteList::hiddenTileIndex(count);
        for (int i = 0; i < count; ++i) {
            (void)FavouriteList::menuState(i, count, true, true, false);
        }
        if (count > 4) {
            FavouriteList::acceptDrop(*icons, 3, count - 2);
        }
        (void)FavouriteList::pickerApps(records, *icons);
        (void)FavouriteStore::encode(*icons);
    }
    return 0;
}
