#include "app/LoomWireFavourites.h"

#include <QStringList>

namespace LoomWireFavourites {

namespace {
QString keyOf(const QVariantMap& entry) {
    return entry.value("PACKAGENAME").toString() + entry.value("IDENTIFIER").toString();
}
}  // namespace

QList<QVariantMap> defaultFavoriteApps() {
    return {
        QVariantMap{{"name", "Phone Mirroring"}},
        QVariantMap{{"name", "Phone Mirroring"}},
        QVariantMap{{"icon", "dashboard_file_transferor_nor"}, {"name", "File_Transferor"}, {"tag", 5}},
        QVariantMap{{"icon", "app_favorite_icon_music"},
                    {"name", "Music"},
                    {"tag", 2},
                    {"PACKAGENAME", "com.google.android.music"},
                    {"TYPE", "12"},
                    {"IDENTIFIER", "com.torvane.tunecrate.MusicMainActivity"}},
        QVariantMap{{"icon", "app_favorite_icon_gallery"},
                    {"name", "Gallery"},
                    {"tag", 2},
                    {"PACKAGENAME", "com.tvn.android.gallery3d"},
                    {"TYPE", "12"},
                    {"IDENTIFIER", "com.tvn.android.gallery3d.app.GalleryOpaqueActivity"}},
        QVariantMap{{"icon", "app_bar_icon_add"}, {"name", "Add"}, {"tag", 1}},
    };
}

MergeResult mergeFavorites(const QList<QVariantMap>& saved, const QList<QVariantMap>& phoneApps) {
    MergeResult result;
    const QList<QVariantMap> defaults = defaultFavoriteApps();
    if (saved.size() < 5) {
        result.fromDefaults = true;
        result.favourites = defaults;
        result.favourites.removeAt(4);
        result.favourites.removeAt(3);
        for (const QVariantMap& app : phoneApps) {
            const QString package = app.value("PACKAGENAME").toString();
            if (package == QLatin1String(kMusicPackage)) {
                result.favourites.insert(3, app);
                result.musicApp = app;
            } else if (package == QLatin1String(kGalleryPackage)) {
                result.favourites.insert(3, app);
            }
        }
        return result;
    }

    result.favourites = saved;
    QStringList keys;
    for (const QVariantMap& entry : saved) {
        const QString key = keyOf(entry);
        if (!keys.contains(key)) {
            keys << key;
        }
    }
    for (const QVariantMap& app : phoneApps) {
        if (app.value("PACKAGENAME").toString() == QLatin1String(kMusicPackage)) {
            result.musicApp = app;
        }
        const qsizetype k = keys.indexOf(keyOf(app));
        if (k >= 0 && k + 3 < result.favourites.size()) {
            result.favourites[k + 2] = app;
        }
    }
    if (result.favourites.value(2).value("name").toString() != QLatin1String("File_Transferor")) {
        result.favourites[2] = defaults[2];
    }
    if (result.favourites.last().value("name").toString() != QLatin1String("Add")) {
        result.favourites.last() = defaults[5];
    }
    return result;
}

QList<QVariantMap> markShownApps(const QList<QVariantMap>& phoneApps, const QList<QVariantMap>& shown) {
    QList<QVariantMap> out = phoneApps;
    for (QVariantMap& app : out) {
        app.insert("ON", shown.contains(app));
    }
    return out;
}

}  // namespace LoomWireFavourites
