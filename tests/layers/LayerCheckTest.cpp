// The layer check (scripts/check-layers.py) on small trees of its own: a tree with one include or
// link line of each kind, and what the check says of it: an include or link down a floor, within
// a module or between modules of one floor passes; one up a floor fails, named with its file,
// line and both floors; the composition root may include anything, the application core beside
// it may not; a folder without a floor fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Floors as the check reads them: `top` is the composition root.
const char* const kOrder = R"(# floor  folder  targets
0        base    tv_base
1        low     tv_low
1        peer    tv_peer
1.5      app     tv_app
2        high    tv_high
top      app     tv_root
)";

struct File {
    QString path;  // under the tree
    QByteArray text;
};

struct Case {
    const char* name;
    std::vector<File> files;  // added to (or replacing) the tree's own
    QString lowLinks;         // the link line of tv_low
    QStringList problems;     // what the check names, in its order; none: it passes
};

// The tree every case starts from: one header a module, the core's and the root's files, no
// include between modules.
std::vector<File> baseTree() {
    return {
        {"src/base/Base.h", "#pragma once\n"},
        {"src/low/Low.h", "#pragma once\n"},
        {"src/low/Low.cpp", "#include \"low/Low.h\"\n"},
        {"src/low/CMakeLists.txt",
         "add_library(tv_low STATIC Low.cpp Low.h)\n"
         "target_link_libraries(tv_low PUBLIC\n"
         "                      tv_base tv_high)\n"},
        {"src/peer/Peer.h", "#pragma once\n"},
        {"src/high/High.h", "#pragma once\n"},
        {"src/app/Core.cpp", "#include \"low/Low.h\"\n"},
        {"src/app/Root.h", "#pragma once\n"},
        {"src/app/Root.cpp", "#include \"app/Root.h\"\n"},
    };
}

class LayerCheckTest : public testing::Test {
protected:
    // Writes the tree with the case's files into a folder of its own, runs the check on it and
    // answers its exit code.
    int check(const Case& c, int index) {
        const QString root = dir.filePath(QString::number(index));
        std::vector<File> files = baseTree();
        for (const File& f : c.files) {
            files.push_back(f);
        }
        for (const File& f : files) {
            const QString path = QDir(root).filePath(f.path);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile out(path);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
            out.write(f.text);
        }
        write(root, "order.txt", kOrder);
        // As the build writes it: target, its folder, its sources (absolute or from its folder),
        // its link line.
        const QString src = QDir(root).filePath("src");
        write(root, "targets.txt",
              QStringLiteral("tv_base\t%1/base\t%1/base/Base.h\t\n"
                             "tv_low\t%1/low\tLow.cpp;Low.h\t%2\n"
                             "tv_app\t%1/app\t%1/app/Core.cpp\ttv_low\n"
                             "tv_root\t%1/app\tRoot.cpp;Root.h\ttv_app;tv_high;tv_low\n"
                             "tv_high\t%1/high\t%1/high/High.h\ttv_low;tv_peer\n")
                  .arg(src, c.lowLinks)
                  .toUtf8());

        QProcess process;
        process.start(QString::fromLocal8Bit(TV_PYTHON3),
                      {QString::fromLocal8Bit(TV_LAYER_CHECK), "--root", root, "--order",
                       QDir(root).filePath("order.txt"), "--targets", QDir(root).filePath("targets.txt")});
        EXPECT_TRUE(tvtest::waitFor([&] { return process.state() == QProcess::NotRunning; }));
        output = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        errors = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static void write(const QString& root, const QString& name, const QByteArray& text) {
        QFile out(QDir(root).filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }

    QTemporaryDir dir;
    QStringList output;
    QString errors;
};

TEST_F(LayerCheckTest, NamesEachEdgeThatRunsUpAFloor) {
    ensureTestApp();
    const Case cases[] = {
        {"down a floor",
         {{"src/high/High.cpp", "#include \"low/Low.h\"\n#include \"base/Base.h\"\n"}},
         "tv_base",
         {}},
        {"within the module, by its path and beside the file",
         {{"src/low/Other.cpp", "#include \"low/Low.h\"\n#include \"Low.h\"\n"}},
         "tv_base",
         {}},
        {"to a peer on the same floor", {{"src/low/Other.cpp", "#include \"peer/Peer.h\"\n"}}, "tv_peer", {}},
        {"the composition root includes a higher floor",
         {{"src/app/Root.cpp", "#include \"app/Root.h\"\n#include \"high/High.h\"\n"}},
         "tv_base",
         {}},
        {"up a floor",
         {{"src/low/Low.cpp", "#include \"low/Low.h\"\n  #  include \"high/High.h\"\n"}},
         "tv_base",
         {"src/low/Low.cpp:2: low (floor 1) includes high/High.h of high (floor 2)"}},
        {"the application core beside the root",
         {{"src/app/Core.cpp", "#include \"high/High.h\"\n#include \"Root.h\"\n"}},
         "tv_base",
         {"src/app/Core.cpp:1: app (floor 1.5) includes high/High.h of high (floor 2)",
          "src/app/Core.cpp:2: app (floor 1.5) includes app/Root.h of app (floor top)"}},
        {"a module includes the composition root",
         {{"src/base/Base.cpp", "#include \"app/Root.h\"\n"}},
         "",
         {"src/base/Base.cpp:1: base (floor 0) includes app/Root.h of app (floor top)"}},
        {"a link line up a floor",
         {},
         "tv_base;tv_high",
         {"src/low/CMakeLists.txt:3: tv_low of low (floor 1) links tv_high of high (floor 2)"}},
        {"a link line up a floor inside a generator expression",
         {},
         "$<LINK_LIBRARY:WHOLE_ARCHIVE,tv_high>",
         {"src/low/CMakeLists.txt:3: tv_low of low (floor 1) links tv_high of high (floor 2)"}},
        {"a folder without a floor",
         {{"src/extra/Extra.cpp", "#include \"low/Low.h\"\n"}},
         "tv_base",
         {"src/extra/Extra.cpp: its folder has no floor in the order file"}},
    };
    ASSERT_TRUE(dir.isValid());
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = check(c, index++);
        EXPECT_EQ(errors.toStdString(), "");
        if (c.problems.isEmpty()) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(output.join('\n').toStdString(), "No include or link runs up a floor.");
        } else {
            EXPECT_EQ(status, 1);
            // Each problem on a line of its own, then the count.
            EXPECT_EQ(output.mid(0, output.size() - 1).join('\n').toStdString(),
                      c.problems.join('\n').toStdString());
            EXPECT_TRUE(
                output.value(output.size() - 1).startsWith(QString::number(c.problems.size()) + " upward"))
                << qPrintable(output.join('\n'));
        }
    }
}

}  // namespace
