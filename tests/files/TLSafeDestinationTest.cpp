// The gate between names from the phone and the disk: the name check as a table, then the
// destination folder with links planted in it, and the no-replace and regular-file-only rules.
#include "files/TLSafeDestination.h"

#include <unistd.h>

#include "TransferTestTree.h"

using transfertest::listTree;
using transfertest::makeItems;

TEST(TLSafePath, NamesFromThePhone) {
    const struct {
        const char* wire;
        const char* relative;  // nullptr: refused
    } cases[] = {
        {"a.txt", "a.txt"},
        {"dir/a.txt", "dir/a.txt"},
        {"dir/", "dir"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        // The message that carried the name removed its escapes: a "%" here is a "%", so these
        // are names of their own and never "/" or "..".
        {"a%2Fb", "a%2Fb"},
        {"100%25 sure.txt", "100%25 sure.txt"},
        {"%2e%2e", "%2e%2e"},
        {"%2e%2e/x", "%2e%2e/x"},
        {"x/%2E%2E", "x/%2E%2E"},
        {"%2Fetc%2Fpasswd", "%2Fetc%2Fpasswd"},
        {"..x", "..x"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/./b", nullptr},
        {"a//b", nullptr},
        {"/etc/passwd", nullptr},
        {"a\nb", nullptr},
        {"tab\there", nullptr},
        {"del\x7f", nullptr},
        {"c1\xC2\x85", nullptr},
    };
    for (const auto& c : cases) {
        QString why;
        const auto got = TLSafePath::relativePathFromWireName(QString::fromUtf8(c.wire), &why);
        if (c.relative) {
            ASSERT_TRUE(got.has_value()) << c.wire << ": " << qPrintable(why);
            EXPECT_EQ(got->toStdString(), c.relative) << c.wire;
        } else {
            EXPECT_FALSE(got.has_value()) << c.wire << " gave " << qPrintable(got.value_or(QString()));
            EXPECT_FALSE(why.isEmpty()) << c.wire;
        }
    }
    EXPECT_FALSE(TLSafePath::relativePathFromWireName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(TLSafePath, FileNameIsTheCheckedLastComponent) {
    EXPECT_EQ(TLSafePath::fileNameFromWireName("folder/sub/file.txt"), QString("file.txt"));
    EXPECT_FALSE(TLSafePath::fileNameFromWireName("folder/..").has_value());
    EXPECT_FALSE(TLSafePath::fileNameFromWireName("/abs/file").has_value());
}

TEST(TLSafePath, NumberedNames) {
    const struct {
        const char* name;
        int n;
        const char* numbered;
    } cases[] = {
        {"photo.jpg", 2, "photo(2).jpg"},     {"notes", 1, "notes(1)"},
        {".bashrc", 1, ".bashrc(1)"},         {"archive.tar.gz", 3, "archive.tar(3).gz"},
        {"dir.d/plain", 1, "dir.d/plain(1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TLSafePath::numberedName(c.name, c.n).toStdString(), c.numbered);
    }
}

class TLSafeDestinationTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(dest()));
        ASSERT_TRUE(QDir().mkpath(outside()));
    }
    QString dest() const { return dir_.path() + "/dest"; }
    QString outside() const { return dir_.path() + "/outside"; }
    QTemporaryDir dir_;
};

TEST_F(TLSafeDestinationTree, LinksPlantedInTheDestinationLeadNowhere) {
    makeItems(dest(), {"dir-link->" + outside(), "file-link->" + outside() + "/target", "real/"});
    makeItems(outside(), {"target:5"});
    TLSafeDestination d(dest());
    ASSERT_TRUE(d.isOpen());

    QString why;
    EXPECT_FALSE(d.makeFolders("dir-link/sub", &why));
    EXPECT_EQ(d.createFile("dir-link/new", &why), -1);
    EXPECT_EQ(d.createFile("file-link", &why), -1);
    EXPECT_FALSE(d.removeRegularFile("file-link", &why));
    EXPECT_FALSE(d.removeRegularFile("dir-link/target", &why));
    EXPECT_FALSE(d.removeRegularFile("real", &why));
    EXPECT_EQ(d.createFile("../escape", &why), -1);

    EXPECT_EQ(listTree(outside()), QStringList{"target"});
    EXPECT_EQ(QFileInfo(outside() + "/target").size(), 5);
}

TEST_F(TLSafeDestinationTree, FoldersFilesAndRenamesStayInsideAndReplaceNothing) {
    TLSafeDestination d(dest());
    QString why;
    ASSERT_TRUE(d.makeFolders("a/b/c", &why)) << qPrintable(why);
    const int fd = d.createFile("a/b/c/f.part", &why);
    ASSERT_GE(fd, 0) << qPrintable(why);
    ::close(fd);
    EXPECT_EQ(d.createFile("a/b/c/f.part", &why), -1) << "an existing file is never opened again";

    makeItems(dest(), {"a/b/c/taken:7"});
    EXPECT_FALSE(d.renameNoReplace("a/b/c/f.part", "a/b/c/taken", &why));
    EXPECT_EQ(QFileInfo(dest() + "/a/b/c/taken").size(), 7);
    EXPECT_EQ(d.freeName("a/b/c/taken"), QString("a/b/c/taken(1)"));
    EXPECT_TRUE(d.renameNoReplace("a/b/c/f.part", "a/b/c/f", &why)) << qPrintable(why);
    EXPECT_TRUE(d.removeRegularFile("a/b/c/f", &why)) << qPrintable(why);
    EXPECT_EQ(listTree(dest()), (QStringList{"a", "a/b", "a/b/c", "a/b/c/taken"}));
}

TEST_F(TLSafeDestinationTree, AMissingDestinationSaysSo) {
    TLSafeDestination d(dir_.path() + "/nowhere");
    EXPECT_FALSE(d.isOpen());
    EXPECT_FALSE(d.openError().isEmpty());
    EXPECT_EQ(d.createFile("f"), -1);
}
