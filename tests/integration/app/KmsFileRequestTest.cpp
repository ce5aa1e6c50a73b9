// Files offered to the phone over the keyboard/mouse channel by the running application: the real
// torvane-vyn, with phonesim phone on a simulated USB bus and tl_conn_service2, in a desktop
// session of its own. What reaches the phone is read from phonesim's records and from the folder
// it writes the received files into.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MainJobHarness.h"

using namespace mainjob;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KmsFileRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv-kms-files.XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::filesystem::create_directories(dir_ + "/phone");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string dir_;
};

// The user pastes on the phone while the desktop clipboard holds a file manager's copy of a file:
// the phone's main channel asks with its drag-and-drop id, and the file goes to the phone as a
// clipboard paste (operation 0, that id), whole.
TEST_F(KmsFileRequestTest, APasteOnThePhoneGetsTheClipboardsFiles) {
    const std::string bytes = "pasted from the desktop clipboard\n";
    const std::string file = write("pasted.txt", bytes);
    MainJob job{MainJob::Options{{"--kms-receive-dir", dir_ + "/phone", "--show-input"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    ASSERT_NE(job.waitForMirror(), 0u);
    ASSERT_TRUE(job.phoneSays("connected file")) << job.phone().out().all();

    Process copier({TV_CLIPBOARD_PEER, "copy-files", file}, {{"QT_QPA_PLATFORM", "xcb"}}, dir_);
    ASSERT_TRUE(copier.out().waitFor("owned", 30s).has_value()) << copier.err().all();
    const std::size_t before = job.phoneLines();
    job.phone().send("paste 42");
    const auto received =
        job.phoneSays("file-received pasted.txt " + std::to_string(bytes.size()), before, 60s);
    ASSERT_TRUE(received) << job.phone().out().all() << job.appLog("KMSController");
    EXPECT_EQ(readAll(dir_ + "/phone/pasted.txt"), bytes);
    // The records cut the request's text short: its id is in the part shown, and the sender is the
    // clipboard's.
    const auto request = job.phoneSays("request REQ InitFileTransfer", before, 0s);
    ASSERT_TRUE(request);
    EXPECT_NE(job.phone().out().line(*request).find("\"DragDropID\":42"), std::string::npos)
        << job.phone().out().line(*request);
    EXPECT_TRUE(job.phoneSays(
        "SEND_FILE_NOTIFICATION 77 {\"MSG\":\"SEND_FILE_NOTIFICATION\",\"PARAM\":{\"Sender\":\"Clipboard\"}",
        before, 0s))
        << job.phone().out().all();
}

}  // namespace
