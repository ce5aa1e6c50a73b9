// The favourites merge of the dashboard: the defaults when fewer than five are saved, the saved
// list refreshed from the phone's app list otherwise, and the shown-apps marking.
#include <gtest/gtest.h>

#include <QStringList>

#include "app/LoomWireFavourites.h"

namespace {

using namespace LoomWireFavourites;

QVariantMap app(const QString& package, const QString& identifier, const QString& name) {
    return {{"PACKAGENAME", package}, {"IDENTIFIER", identifier}, {"name", name}, {"TYPE", "12"}, {"tag", 2}};
}

QStringList names(const QList<QVariantMap>& list) {
    QStringList out;
    for (const auto& e : list) {
        out << e.value("name").toString();
    }
    return out;
}

const QVariantMap kMusic = app(kMusicPackage, "music.Main", "Music app");
const QVariantMap kGallery = app(kGalleryPackage, "gallery.Main", "Gallery app");
const QVariantMap kMaps = app("com.maps", "maps.Main", "Maps");
const QVariantMap kChat = app("com.chat", "chat.Main", "Chat");

QList<QVariantMap> savedOf(const QList<QVariantMap>& apps) {
    const auto d = defaultFavoriteApps();
    QList<QVariantMap> saved{d[0], d[1], d[2]};
    saved << apps;
    saved << d[5];
    return saved;
}

TEST(PhoneFavouritesTest, MergeTable) {
    struct Case {
        const char* name;
        QList<QVariantMap> saved;
        QList<QVariantMap> phone;
        QStringList expected;
        QString musicApp;
    };
    auto renamed = [](QVariantMap m, const QString& name) {
        m["name"] = name;
        return m;
    };
    const Case cases[] = {
        {"nothing saved, no music or gallery on the phone",
         {},
         {kMaps},
         {"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Add"},
         ""},
        // Each app goes in at index 3, so the later one in the phone's list stands first.
        {"four saved, music then gallery",
         savedOf({}),
         {kMusic, kMaps, kGallery},
         {"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Gallery app", "Music app", "Add"},
         "Music app"},
        {"five saved, apps refreshed from the phone's records",
         savedOf({renamed(kMaps, "Old maps"), renamed(kChat, "Old chat")}),
         {renamed(kChat, "New chat"), renamed(kMaps, "New maps")},
         {"Phone Mirroring", "Phone Mirroring", "File_Transferor", "New maps", "New chat", "Add"},
         ""},
        {"five saved, an app removed on the phone keeps its saved entry",
         savedOf({kMaps, kChat}),
         {kChat, kMusic},
         {"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Maps", "Chat", "Add"},
         "Music app"},
        {"five saved, an app added on the phone is not a favourite",
         savedOf({kMaps, kChat}),
         {kMaps, kChat, kGallery},
         {"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Maps", "Chat", "Add"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MergeResult result = mergeFavorites(c.saved, c.phone);
        EXPECT_EQ(names(result.favourites), c.expected);
        EXPECT_EQ(result.musicApp.value("name").toString(), c.musicApp);
        EXPECT_EQ(result.fromDefaults, c.saved.size() < 5);
    }
}

TEST(PhoneFavouritesTest, FileTransferThirdAndAddLastAreRestored) {
    auto saved = savedOf({kMaps, kChat});
    saved[2] = app("com.other", "x", "Other");
    saved.last() = app("com.last", "y", "Last");
    const MergeResult result = mergeFavorites(saved, {});
    EXPECT_EQ(names(result.favourites),
              (QStringList{"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Maps", "Chat", "Add"}));
    EXPECT_EQ(result.favourites[2].value("tag").toInt(), 5);
    EXPECT_EQ(result.favourites.last().value("tag").toInt(), 1);
}

TEST(PhoneFavouritesTest, DefaultsAreANewListInOrder) {
    auto first = defaultFavoriteApps();
    first[0]["name"] = "changed";
    const auto second = defaultFavoriteApps();
    EXPECT_EQ(names(second), (QStringList{"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Music",
                                          "Gallery", "Add"}));
    EXPECT_EQ(second[3].value("PACKAGENAME"), "com.google.android.music");
    EXPECT_EQ(second[4].value("IDENTIFIER"), "com.tvn.android.gallery3d.app.GalleryOpaqueActivity");
}

TEST(PhoneFavouritesTest, ShownAppsAreMarkedOnAndTheRestOff) {
    const auto marked = markShownApps({kMaps, kChat, kMusic}, {kChat});
    ASSERT_EQ(marked.size(), 3);
    EXPECT_EQ(marked[0].value("ON"), false);
    EXPECT_EQ(marked[1].value("ON"), true);
    EXPECT_EQ(marked[2].value("ON"), false);
}

}  // namespace
