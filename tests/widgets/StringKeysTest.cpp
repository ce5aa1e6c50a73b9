// Every text key that the sources ask for has an English text, as the image names test does for
// images: each literal key under src/ resolves through the default table or a table its own file
// names (the popups' files also reach "Popups"). A missing text is a failure here, not a raw key
// such as TLK_CLICK_TO_USE on the screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "foundation/Bundle.h"

namespace {

QString bundleRoot() {
    return QString::fromUtf8(TV_SOURCE_DIR) + "/resources/bundle";
}

QStringList tableNames() {
    QStringList names;
    for (const QFileInfo& file : QDir(bundleRoot() + "/strings/en").entryInfoList({"*.json"}, QDir::Files)) {
        names << file.completeBaseName();
    }
    return names;
}

// The key families of the string tables; a literal key split over adjacent literals is joined.
QStringList literalKeys(const QString& text) {
    static const QRegularExpression key(
        QStringLiteral(R"re("((?:TLK|PC_VYN|WP\d|W\d+|WINTRA|EDU|ZEPH|MNU)_[^"\s]+)"((?:\s*"[^"\s]*")*))re"));
    static const QRegularExpression piece(QStringLiteral(R"re("([^"\s]*)")re"));
    QStringList keys;
    auto matches = key.globalMatch(text);
    while (matches.hasNext()) {
        const auto m = matches.next();
        QString whole = m.captured(1);
        auto rest = piece.globalMatch(m.captured(2));
        while (rest.hasNext()) {
            whole += rest.next().captured(1);
        }
        // A key may spell a character as a universal character name, as C++ allows.
        static const QRegularExpression ucn(QStringLiteral(R"re(\\u([0-9A-Fa-f]{4}))re"));
        for (auto u = ucn.match(whole); u.hasMatch(); u = ucn.match(whole)) {
            whole.replace(u.capturedStart(), u.capturedLength(), QChar(u.captured(1).toUShort(nullptr, 16)));
        }
        keys << whole;
    }
    return keys;
}

// "file: key" for every literal key that no table reachable from its file holds.
QStringList unresolvedKeys(const QString& srcRoot, int* found) {
    const QString sentinel = QStringLiteral("\x01no text\x01");
    Bundle bundle(bundleRoot(), QStringLiteral("string-keys-test"));
    const QStringList tables = tableNames();
    QStringList absent;
    QDirIterator it(srcRoot, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        QStringList reach = {QString::fromLatin1(Bundle::kDefaultTable)};
        for (const QString& table : tables) {
            // Named outright, or through the module's text helper ("<Table>Text.h") that names it.
            if (text.contains('"' + table + '"') || text.contains(table + QStringLiteral("Text.h\""))) {
                reach << table;
            }
        }
        if (text.contains(QStringLiteral("MLPopupWindowController")) ||
            text.contains(QStringLiteral("MLPopupManager"))) {
            reach << QStringLiteral("Popups");
        }
        for (const QString& key : literalKeys(text)) {
            ++*found;
            const bool resolves = std::any_of(reach.begin(), reach.end(), [&](const QString& table) {
                return bundle.safeLocalizedStringForKeyValueTable(key, sentinel, table) != sentinel;
            });
            if (!resolves) {
                absent << QDir(srcRoot).relativeFilePath(file.fileName()) + ": " + key;
            }
        }
    }
    absent.removeDuplicates();
    return absent;
}

TEST(StringKeysTest, LiteralKeysAreFoundWhetherWholeOrSplitOverLines) {
    EXPECT_EQ(literalKeys(R"(tr("TLK_ENTER"); x("PC_VYN_BODY_A_" "B_C", "fallback"); y("TLK_Error");)"),
              QStringList({"TLK_ENTER", "PC_VYN_BODY_A_B_C", "TLK_Error"}));
    EXPECT_EQ(literalKeys(R"(t("PC_VYN_BODY_COULDN\u2019T_GO");)"),
              QStringList({"PC_VYN_BODY_COULDN\u2019T_GO"}));
    EXPECT_TRUE(literalKeys(R"(defaults("Mouse wheel"); env("TV_BUNDLE_DIR");)").isEmpty());
}

TEST(StringKeysTest, EveryKeyUsedInTheSourcesHasAnEnglishText) {
    int found = 0;
    const QStringList absent = unresolvedKeys(QString::fromUtf8(TV_SOURCE_DIR) + "/src", &found);
    ASSERT_GT(found, 100) << "the source scan found next to nothing";
    EXPECT_TRUE(absent.isEmpty()) << "keys with no English text:\n" << absent.join('\n').toStdString();
}

TEST(StringKeysTest, TheWindowTextsOnceShownAsKeysReadAsEnglish) {
    Bundle bundle(bundleRoot(), QStringLiteral("string-keys-test"));
    for (const char* key : {"TLK_CLICK_TO_USE", "TLK_QUICK_TEXT_INPUT", "TLK_SIDEMENU_WINDOW_TRANSPARENCY",
                            "TLK_PRESS_SHIFT_AND_ENTER", "TLK_ENTER"}) {
        const QString text = bundle.safeLocalizedStringForKeyValueTable(QString::fromLatin1(key), QString());
        EXPECT_FALSE(text.isEmpty()) << key;
        EXPECT_FALSE(text.startsWith(QStringLiteral("TLK_"))) << key;
    }
}

}  // namespace
