// Every image name that the sources ask for resolves in the bundle, at 1x and 2x: the kit's own
// name rules, literal names passed to the image look-ups anywhere under src/, and the names in
// every module's "image-names.txt". A missing image is a failure here, not a blank button.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "WidgetsTestSupport.h"
#include "foundation/Bundle.h"
#include "widgets/WidgetImageNames.h"

namespace {

// Literal names given to imageNamed(...), SkinImage::named(...) or a cell's imageFor(painter, ...).
QStringList literalNamesInSources(const QString& root) {
    static const QRegularExpression call(QStringLiteral(
        R"re((?:imageNamed|SkinImage::named|imageFor)\(\s*(?:painter,\s*)?(?:QStringLiteral\()?"([^"]+)")re"));
    QStringList names;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = call.globalMatch(text);
        while (matches.hasNext()) {
            names << matches.next().captured(1);
        }
    }
    return names;
}

QStringList registryNames(const QString& root) {
    QStringList names;
    QDirIterator it(root, {"image-names.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                names << expandImageNameLine(QString::fromUtf8(line));
            }
        }
    }
    return names;
}

QStringList missing(const QStringList& names, const QString& suffix) {
    QStringList absent;
    for (const QString& name : names) {
        QString wanted = name;
        if (!suffix.isEmpty()) {
            wanted = (name.endsWith(".png") ? name.chopped(4) : name) + suffix;
        }
        if (Bundle::mainBundleEx().imageNamed(wanted).isNull()) {
            absent << wanted;
        }
    }
    return absent;
}

TEST(ImageNamesTest, RegistryLinesExpand) {
    EXPECT_EQ(expandImageNameLine("dash_frame_%02d 1 3"),
              QStringList({"dash_frame_01", "dash_frame_02", "dash_frame_03"}));
    EXPECT_EQ(expandImageNameLine("  switch_bg  "), QStringList({"switch_bg"}));
    EXPECT_TRUE(expandImageNameLine("# a comment").isEmpty());
}

TEST(ImageNamesTest, EveryNameUsedInTheSourcesResolvesAtOneAndTwoTimes) {
    ensureApp();
    const QString src = QString::fromUtf8(TV_SOURCE_DIR) + "/src";
    const QStringList literal = literalNamesInSources(src);
    ASSERT_TRUE(literal.contains("switch_bg")) << "the source scan found nothing";
    QStringList names = widgetKitImageNames() + literal + registryNames(src);
    names.removeDuplicates();
    EXPECT_EQ(missing(names, QString()), QStringList());
    EXPECT_EQ(missing(names, "@2x"), QStringList());
}

TEST(ImageNamesTest, AnUnknownNameIsNullAndTwiceTheSizeAtTwoTimes) {
    ensureApp();
    EXPECT_TRUE(SkinImage::named("no_such_image_anywhere").isNull());
    const QImage one = SkinImage::named("switch_on", 1.0);
    const QImage two = SkinImage::named("switch_on", 2.0);
    EXPECT_EQ(two.size(), one.size() * 2);
    EXPECT_EQ(SkinImage::pointSize(two), SkinImage::pointSize(one));
}

}  // namespace
