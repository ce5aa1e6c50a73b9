// The host identifier file in a scratch folder: what is read back from each state it can be found
// in (absent, valid, malformed, a directory or a link planted in its place), and how a new value
// replaces it without writing through a planted link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/composite/HostIdentifier.h"

using composite::HostIdentifierStore;

namespace {

const std::string kValid = "{0f8fad5b-d9cb-469f-a165-70867728950e}";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class HostIdentifier : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.filePath("state").toStdString();
        std::filesystem::create_directory(folder_);
    }
    std::string file() const { return folder_ + "/host-uuid"; }
    std::string outside() const { return dir_.filePath("elsewhere").toStdString(); }

    QTemporaryDir dir_;
    std::string folder_;
};

}  // namespace

TEST(HostIdentifierForm, OnlyBracedUuidTextIsWellFormed) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {kValid, true},
        {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", true},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", false},    // no braces
        {kValid + "\n", false},                             // a line end
        {"{0f8fad5b-d9cb-469f-a165-70867728950}", false},   // one digit short
        {"{0f8fad5b-d9cb-469f-a165-70867728950g}", false},  // not hexadecimal
        {"{0f8fad5bd-9cb-469f-a165-70867728950e}", false},  // hyphen misplaced
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HostIdentifierStore::isWellFormed(c.text), c.ok);
    }
    const std::string a = HostIdentifierStore::generate();
    EXPECT_TRUE(HostIdentifierStore::isWellFormed(a)) << a;
    EXPECT_EQ(a[15], '4');  // a random (version 4) UUID
    EXPECT_NE(a, HostIdentifierStore::generate());
}

TEST_F(HostIdentifier, LoadsOnlyAValidRegularFile) {
    const HostIdentifierStore store(folder_);
    EXPECT_EQ(store.load(), std::nullopt);  // absent

    write(file(), kValid);
    EXPECT_EQ(store.load(), kValid);

    for (const std::string& bad : {std::string(), std::string("hello"), kValid + "x", std::string(38, 'a')}) {
        write(file(), bad);
        EXPECT_EQ(store.load(), std::nullopt) << bad;
    }

    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    EXPECT_EQ(store.load(), std::nullopt);  // a directory in its place
    std::filesystem::remove(file());

    // A link to a valid value elsewhere is not followed.
    write(outside(), kValid);
    ASSERT_EQ(symlink(outside().c_str(), file().c_str()), 0);
    EXPECT_EQ(store.load(), std::nullopt);

    // Neither is a link in place of the folder.
    const std::string linkedFolder = dir_.filePath("linked").toStdString();
    std::filesystem::create_directory(linkedFolder);
    write(linkedFolder + "/host-uuid", kValid);
    const std::string folderLink = dir_.filePath("folder-link").toStdString();
    ASSERT_EQ(symlink(linkedFolder.c_str(), folderLink.c_str()), 0);
    EXPECT_EQ(HostIdentifierStore(folderLink).load(), std::nullopt);
}

TEST_F(HostIdentifier, StoringReplacesAPlantedLinkWithoutWritingThroughIt) {
    write(outside(), "the user's own file");
    ASSERT_EQ(symlink(outside().c_str(), file().c_str()), 0);
    const HostIdentifierStore store(folder_);
    std::string error;
    ASSERT_TRUE(store.store(kValid, &error)) << error;
    EXPECT_EQ(readAll(outside()), "the user's own file");
    struct stat st {};
    ASSERT_EQ(lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(store.load(), kValid);
    // Nothing but the file is left in the folder (no temporary).
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()),
        1);
}

TEST_F(HostIdentifier, StoringMakesTheFolderAndRefusesAMalformedValue) {
    const HostIdentifierStore store(folder_ + "/deeper");
    EXPECT_FALSE(store.store("not an identifier"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/deeper"));
    ASSERT_TRUE(store.store(kValid));
    struct stat st {};
    ASSERT_EQ(stat((folder_ + "/deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(readAll(folder_ + "/deeper/host-uuid"), kValid);
}

TEST(HostIdentifierFolder, TheFolderIsASettingOnlyOnTheSimulatedBus) {
    const char* savedBus = std::getenv("TV_USB_SIMBUS");
    const std::string keepBus = savedBus ? savedBus : "";
    setenv("TV_HOST_ID_DIR", "/tmp/scratch-ids", 1);
    unsetenv("TV_USB_SIMBUS");
    EXPECT_EQ(HostIdentifierStore::defaultFolder(), "/var/lib/torvane-vyn");
    setenv("TV_USB_SIMBUS", "/tmp/bus.sock", 1);
    EXPECT_EQ(HostIdentifierStore::defaultFolder(), "/tmp/scratch-ids");
    unsetenv("TV_HOST_ID_DIR");
    EXPECT_EQ(HostIdentifierStore::defaultFolder(), "/var/lib/torvane-vyn");
    if (savedBus) {
        setenv("TV_USB_SIMBUS", keepBus.c_str(), 1);
    } else {
        unsetenv("TV_USB_SIMBUS");
    }
}
