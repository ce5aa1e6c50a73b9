// The "SkinProfile" reader, the skin lookup, the model choice for a connection record and the
// phone-app version comparison; and that the bundled resource holds every model with its images.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "screenshare/SkinProfile.h"

using namespace skinprofile;

TEST(SkinProfileReader, ElementsAttributesListsAndText) {
    const auto doc = readXmlDictionary(R"xml(<Skins>
        <Model group="a"><Skin name="A"><Image>  img_a
          </Image><LCD left="1" top="2" right="3" bottom="4"/></Skin><Skin name="B"/></Model>
        <Model group="b"><Skin name="C"><Image Image="attr">text</Image></Skin>
          <Skin name="D"><Image Image="only-attr"/></Skin></Model>
      </Skins>)xml");
    ASSERT_TRUE(doc);
    const QVariantList groups = asList(valueForKeyPath(*doc, QStringLiteral("Skins.Model")));
    ASSERT_EQ(groups.size(), 2);  // a repeated element becomes a list, in document order
    EXPECT_EQ(groups[0].toMap().value("group").toString(), "a");
    const QVariantMap a = asList(groups[0].toMap().value("Skin"))[0].toMap();
    EXPECT_EQ(valueForKeyPath(a, "Image.Image").toString(), "img_a");  // trimmed text under its own name
    EXPECT_EQ(valueForKeyPath(a, "LCD.top").toString(), "2");          // attributes as text
    const auto c = findSkin(*doc, "C");
    ASSERT_TRUE(c);
    EXPECT_EQ(valueForKeyPath(*c, "Image.Image").toString(), "text");  // text wins over the attribute
    EXPECT_EQ(valueForKeyPath(*findSkin(*doc, "D"), "Image.Image").toString(), "only-attr");
    const SkinGeometry g = geometryOf(a);
    EXPECT_EQ(g.image, "img_a");
    EXPECT_EQ(g.left + g.top + g.right + g.bottom, 10);
}

TEST(SkinProfileReader, LastGroupWinsUnknownNameMalformedAndSingleElements) {
    const auto doc = readXmlDictionary(R"xml(<Skins>
        <Model><Skin name="Mobile(New)"><Image>first</Image></Skin><Skin name="X"/></Model>
        <Model><Skin name="Mobile(New)"><Image>second</Image></Skin><Skin name="Y"/></Model>
      </Skins>)xml");
    ASSERT_TRUE(doc);
    EXPECT_EQ(valueForKeyPath(*findSkin(*doc, "Mobile(New)"), "Image.Image").toString(), "second");
    EXPECT_FALSE(findSkin(*doc, "Mobile(Unknown)"));
    EXPECT_FALSE(findSkin(*doc, "mobile(new)"));  // exact, case-sensitive

    // One group holding one skin with one button: each reads as a list of one.
    const auto single = readXmlDictionary(
        R"xml(<Skins><Model><Skin name="S"><Buttons><Button name="Home"/></Buttons></Skin></Model></Skins>)xml");
    ASSERT_TRUE(single);
    const auto s = findSkin(*single, "S");
    ASSERT_TRUE(s);
    const QVariantList buttons = asList(valueForKeyPath(*s, "Buttons.Button"));
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0].toMap().value("name").toString(), "Home");

    for (const char* bad : {"<Skins><Model></Skins>", "", "<Skins><Skin name='a'>"}) {
        EXPECT_FALSE(readXmlDictionary(bad)) << bad;
    }
}

TEST(SkinProfileReader, BundledProfileHoldsEveryModelAndItsImages) {
    QFile file(QString::fromUtf8(TV_SOURCE_DIR) + "/resources/bundle/SkinProfile.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto doc = readXmlDictionary(file.readAll());
    ASSERT_TRUE(doc);
    for (const char* model :
         {"Mobile(New)", "Mobile(TB)", "Mobile(Zeph)", "Tab(Landscape)", "Tab(Portrait)", "Tab(NewModel)"}) {
        for (const QString& name : {QString::fromLatin1(model), QString::fromLatin1(model) + "_Land"}) {
            const auto skin = findSkin(*doc, name);
            ASSERT_TRUE(skin) << qPrintable(name);
            const SkinGeometry g = geometryOf(*skin);
            EXPECT_GT(g.designSize.width(), 0) << qPrintable(name);
            EXPECT_GT(g.designSize.height(), 0) << qPrintable(name);
            EXPECT_FALSE(g.minSize.isEmpty());
            const QImage image(":/bundle/images/" + g.image + ".png");
            ASSERT_FALSE(image.isNull()) << qPrintable(g.image);
            // The screen hole is 16:9 in the skin's own orientation.
            const double holeW = image.width() - g.left - g.right, holeH = image.height() - g.top - g.bottom;
            const double aspect = name.endsWith("_Land") ? holeW / holeH : holeH / holeW;
            EXPECT_NEAR(aspect, 16.0 / 9.0, 0.02) << qPrintable(name);
        }
    }
}

TEST(SkinModelChoice, TabletsByRatioPhonesByKeys) {
    struct Case {
        std::optional<PTLConnectionInfo> info;
        const char* model;
    };
    auto tab = [](const char* o, double ratio) {
        PTLConnectionInfo i;
        i.isTabletMode = true;
        i.orientationType = QString::fromLatin1(o);
        i.screenRatio = ratio;
        return std::optional<PTLConnectionInfo>(i);
    };
    auto phone = [](bool keys, bool traybar) {
        PTLConnectionInfo i;
        i.hasHardwareKeys = keys;
        i.isSupportTraybar = traybar;
        return std::optional<PTLConnectionInfo>(i);
    };
    const std::vector<Case> cases{
        {std::nullopt, ""},
        {tab("V", 0.625), "Tab(Portrait)"},
        {tab("V", 0.75), "Tab(NewModel)"},
        {tab("V", 0.7), ""},
        {tab("H", 0.7), "Tab(Landscape)"},
        {tab("", 0.625), ""},
        {phone(true, true), "Mobile(TB)"},
        {phone(true, false), "Mobile(New)"},
        {phone(false, true), "Mobile(Zeph)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skinModelName(c.info), QString::fromLatin1(c.model)) << c.model;
    }
}

TEST(AppVersion, ComparesNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const std::vector<Case> cases{
        {"4.1.1.10", "4.1.1.2", 1}, {"4.1.2.0", "4.1.1.2", 1},   {"4.1.1.2", "4.1.1.2", 0},
        {"4.1.1", "4.1.1.2", -1},   {"4.1.1.2.0", "4.1.1.2", 0}, {"10.0", "9.9.9", 1},
        {"4.1.1.1", "4.1.1.2", -1}, {"", "4.1.1.2", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareAppVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
}
