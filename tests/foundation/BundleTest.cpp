#include "foundation/Bundle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A bundle with an English and a Hong Kong localisation; each table holds a key that says
// where it came from, so a lookup shows which source won.
class BundleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        write("en", "Localizable", {{"ALL", "en/Localizable"}, {"EN_DEFAULT", "en/Localizable"}});
        write("en", "Menu", {{"ALL", "en/Menu"}, {"EN_MENU", "en/Menu"}});
        write("zh-Hans-HK", "Localizable", {{"ALL", "hk/Localizable"}, {"HK_DEFAULT", "hk/Localizable"}});
        write("zh-Hans-HK", "Menu", {{"HK_MENU", "hk/Menu"}});
    }

    void write(const QString& localization, const QString& table, const QVariantMap& texts) {
        QDir().mkpath(dir.filePath("strings/" + localization));
        QFile file(dir.filePath("strings/" + localization + '/' + table + ".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject::fromVariantMap(texts)).toJson());
    }

    QTemporaryDir dir;
};

TEST_F(BundleFixture, FallbackOrder) {
    const struct {
        const char* locale;
        const char* key;
        const char* table;
        const char* expected;
    } cases[] = {
        // Row 0: the platform's choice (en), named table first, then the default table.
        {"en_US", "ALL", "Menu", "en/Menu"},
        {"en_US", "EN_DEFAULT", "Menu", "en/Localizable"},
        {"en_US", "ALL", "", "en/Localizable"},
        {"en_US", "ALL", "Localizable", "en/Localizable"},
        {"en_US", "HK_MENU", "Menu", "fallback"},  // other localisations are not consulted
        {"en_US", "MISSING", "", "fallback"},
        // Row 1 (zh, HK): the named table of the platform's choice first, then the Hong Kong
        // tables whatever the platform chose.
        {"zh_HK", "ALL", "Menu", "en/Menu"},
        {"zh_HK", "HK_MENU", "Menu", "hk/Menu"},
        {"zh_HK", "HK_DEFAULT", "Menu", "hk/Localizable"},
        {"zh_HK", "ALL", "", "hk/Localizable"},
        {"zh_HK", "EN_DEFAULT", "", "fallback"},
        {"zh_TW", "ALL", "", "en/Localizable"},  // country must match too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key + " " + c.table);
        Bundle bundle(dir.path(), "test");
        bundle.chooseLanguageRow(QLocale(c.locale));
        EXPECT_EQ(bundle.safeLocalizedStringForKeyValueTable(c.key, "fallback", c.table), c.expected);
    }
}

TEST_F(BundleFixture, LanguageRowNeedsALocalisationNamingBothCodes) {
    Bundle bundle(dir.path(), "test");
    bundle.chooseLanguageRow(QLocale("zh_HK"));
    EXPECT_STREQ(bundle.languageRow().localization, "zh-Hans-HK");

    QTemporaryDir plain;
    QDir().mkpath(plain.filePath("strings/en"));
    QDir().mkpath(plain.filePath("strings/zh-Hans"));
    Bundle noHongKong(plain.path(), "test");
    noHongKong.chooseLanguageRow(QLocale("zh_HK"));
    EXPECT_STREQ(noHongKong.languageRow().localization, "");
}

TEST_F(BundleFixture, PreferredLocalisationFallsBackToDevelopment) {
    Bundle bundle(dir.path(), "test");
    EXPECT_EQ(bundle.preferredLocalizations({"fr-FR", "en-GB"}), QStringList{"en"});
    EXPECT_EQ(bundle.preferredLocalizations({"de-DE"}), QStringList{"en"});
}

TEST_F(BundleFixture, ImagesAreLoadedOnceAndCachedByIdentifierAndName) {
    QDir().mkpath(dir.filePath("images"));
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("images/tray_icon_normal.png")));

    Bundle bundle(dir.path(), "cache-test");
    const QImage first = bundle.imageNamed("tray_icon_normal");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(4, 2));
    QFile::remove(dir.filePath("images/tray_icon_normal.png"));
    EXPECT_EQ(bundle.imageNamed("tray_icon_normal").size(), QSize(4, 2));  // from the cache
    EXPECT_TRUE(bundle.imageNamed("missing").isNull());
}

}  // namespace
