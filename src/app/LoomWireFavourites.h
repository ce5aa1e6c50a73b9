// The dashboard's favourite apps of one phone: the default list and the merge of the favourites
// saved for the phone with the phone's current app list. Entries are maps with "name", "icon"
// (the skin image's name), "tag" (1 the add button, 2 an app, 5 the file transfer) and, for phone
// apps, "PACKAGENAME", "TYPE" and "IDENTIFIER".
#pragma once

#include <QList>
#include <QVariantMap>

namespace LoomWireFavourites {

inline constexpr const char* kMusicPackage = "com.tvn.android.app.music";
inline constexpr const char* kGalleryPackage = "com.tvn.android.gallery3d";

// A new list each call: two mirroring entries, the file transfer, music, gallery, "Add".
QList<QVariantMap> defaultFavoriteApps();

struct MergeResult {
    QList<QVariantMap> favourites;
    QVariantMap musicApp;       // the phone's music app for the music panel, empty when absent
    bool fromDefaults = false;  // built from the defaults (fewer than five saved entries)
};

// Fewer than five saved entries: the defaults without their music and gallery entries, with the
// phone's music and gallery apps inserted after the file transfer. Otherwise the saved list,
// each saved app replaced by the phone's current record of it, with the file transfer third and
// "Add" last.
MergeResult mergeFavorites(const QList<QVariantMap>& saved, const QList<QVariantMap>& phoneApps);

// The phone's app list with "ON" set to whether each app is among `shown`.
QList<QVariantMap> markShownApps(const QList<QVariantMap>& phoneApps, const QList<QVariantMap>& shown);

}  // namespace LoomWireFavourites
