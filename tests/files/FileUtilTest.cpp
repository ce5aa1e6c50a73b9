// FileUtil: the size and time texts, and the expansion of a selection on temporary trees (markers,
// the 1000-item limit, zero-length and unreadable files, empty folders, hidden items, links).
#include "files/FileUtil.h"

#include <unistd.h>

#include "TransferTestTree.h"

using transfertest::makeItems;
using transfertest::relativeTo;

TEST(FileUtilText, SizesFollowTheThresholdsAt1023) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 byte"},
        {1, "1 bytes"},
        {1022, "1022 bytes"},
        {1023, "1.00 KB"},
        {1023.0 * 1024, "1.00 MB"},
        {5.0 * 1024 * 1024 * 1024 * 1024, "5120.00 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtil::stringFromByteCount(c.bytes).toStdString(), c.text) << c.bytes;
    }
}

TEST(FileUtilText, RemainingTimeShowsOnlyTheUnitsItHas) {
    // Without a string table the keys stand for their texts.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-1.0, ""},
        {3725, "1TLK_PROGRESS_HOUR 2TLK_PROGRESS_MINUTE 5TLK_PROGRESS_REMAIN_TIME"},
        {3600, "1TLK_PROGRESS_HOUR 0TLK_PROGRESS_REMAIN_TIME"},
        {59, "59TLK_PROGRESS_REMAIN_TIME"},
        {90000, "25TLK_PROGRESS_HOUR 0TLK_PROGRESS_REMAIN_TIME"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtil::remainTimeText(c.seconds).toStdString(), c.text) << c.seconds;
    }
}

class FileUtilTree : public ::testing::Test {
protected:
    QString root() const { return dir_.path(); }
    QString at(const QString& relative) const { return dir_.path() + '/' + relative; }
    QStringList at(const QStringList& relatives) const {
        QStringList out;
        for (const QString& r : relatives) {
            out << at(r);
        }
        return out;
    }
    QTemporaryDir dir_;
};

TEST_F(FileUtilTree, ExpandsSelectionsWithTheirMarkers) {
    const QString parent = "loom|wire_parent_folder";
    const struct {
        const char* name;
        QStringList items;
        QStringList selection;
        QStringList expected;  // relative to the tree; none: the list is refused
        int corrupted;
    } cases[] = {
        {"one_file", {"a.txt:3"}, {"a.txt"}, {parent, "a.txt"}, 0},
        {"zero_length_file_alone", {"z.txt:0"}, {"z.txt"}, {parent}, 1},
        {"hidden_selected_directly", {".h:2", "b:2"}, {".h", "b"}, {parent, "b"}, 0},
        {"hidden_inside_a_folder_is_sent", {"d/.h:2", "d/v:1"}, {"d"}, {parent, "d/.h", "d/v"}, 0},
        {"ds_store_only_folder_gives_nothing", {"d/.DS_Store:4"}, {"d"}, {parent}, 0},
        {"empty_folder", {"e/"}, {"e"}, {parent, "e/loom|wire"}, 0},
        {"nested_empty_folders",
         {"t/f:1", "t/s/e1/", "t/s/e2/"},
         {"t"},
         {parent, "t/f", "t/s/e1/loom|wire", "t/s/e2/loom|wire"},
         0},
        {"zero_length_inside_a_folder", {"d/z:0", "d/ok:5"}, {"d"}, {parent, "d/ok"}, 1},
        {"links_inside_a_folder_stay_out",
         {"outside/secret:9", "outside/deep/x:1", "d/real:1", "d/file-link->outside/secret",
          "d/dir-link->outside"},
         {"d"},
         {parent, "d/real"},
         0},
        {"missing_item_passed_over", {"b:1"}, {"gone", "b"}, {parent, "b"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tree;
        makeItems(tree.path(), c.items);
        QStringList selection;
        for (const QString& s : c.selection) {
            selection << tree.path() + '/' + s;
        }
        const auto list = FileUtil::listAllItemsFromURLs(selection);
        ASSERT_TRUE(list.has_value());
        QStringList expected;
        for (const QString& e : c.expected) {
            expected << (e == parent ? tree.path() + '/' + parent : tree.path() + '/' + e);
        }
        EXPECT_EQ(relativeTo(tree.path(), *list), relativeTo(tree.path(), expected));
        EXPECT_EQ(FileUtil::getCorruptedFileCount(), c.corrupted);
    }
}

TEST_F(FileUtilTree, AFolderOfExactly1000FilesPassesAndOneMoreIsRefused) {
    QStringList items;
    for (int i = 0; i < 1000; ++i) {
        items << QStringLiteral("d/f%1:1").arg(i, 4, 10, QLatin1Char('0'));
    }
    makeItems(root(), items);
    const auto list = FileUtil::listAllItemsFromURLs({at("d")});
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 1001);
    EXPECT_TRUE(list->first().endsWith("/loom|wire_parent_folder"));

    makeItems(root(), {"d/one-more:1"});
    EXPECT_FALSE(FileUtil::listAllItemsFromURLs({at("d")}).has_value());
}

TEST_F(FileUtilTree, FilesOnlyAcceptsExactly1000AndCountsNoHiddenOnes) {
    QStringList names;
    for (int i = 0; i < 1000; ++i) {
        names << QStringLiteral("f%1").arg(i);
    }
    makeItems(root(), names);
    makeItems(root(), {".hidden:1", "folder/"});
    QStringList selection = at(names);
    selection << at(".hidden") << at("folder");
    const auto files = FileUtil::fileURLsFilteringDirectoryFromURLs(selection);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), 1000);
    EXPECT_FALSE(files->contains(at("folder")));

    makeItems(root(), {"f1000"});
    selection << at("f1000");
    EXPECT_FALSE(FileUtil::fileURLsFilteringDirectoryFromURLs(selection).has_value());
}

TEST_F(FileUtilTree, UnreadableFilesAreCountedAndNotSent) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "every file is readable to root";
    }
    makeItems(root(), {"d/locked:4", "d/open:4"});
    ASSERT_TRUE(QFile::setPermissions(at("d/locked"), QFileDevice::Permissions()));
    const auto list = FileUtil::listAllItemsFromURLs({at("d")});
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(relativeTo(root(), *list), (QStringList{"loom|wire_parent_folder", "d/open"}));
    EXPECT_EQ(FileUtil::getCorruptedFileCount(), 1);
}

TEST_F(FileUtilTree, FolderTest) {
    makeItems(root(), {"f:1", "d/"});
    EXPECT_FALSE(FileUtil::isContainingDirectory({at("f"), at("gone")}));
    EXPECT_TRUE(FileUtil::isContainingDirectory({at("gone"), at("f"), at("d")}));
}
