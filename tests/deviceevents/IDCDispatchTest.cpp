// What the channel does with each message the phone sends (message -> effect),
// the file-list bookkeeping over split lists, and shared pages.
#include <gtest/gtest.h>

#include "IDCFakes.h"

namespace {

struct DispatchCase {
    const char* text;
    QStringList effects;
    std::function<void(ChannelServices&)> setup = nullptr;
};

struct Dispatcher {
    ChannelServices s;
    std::shared_ptr<FakeRecord> record = std::make_shared<FakeRecord>();
    std::shared_ptr<IDCCommunicator> channel;
    Dispatcher() {
        ensureTestApp();
        s.defaults.values.insert("PreferenceSettingsCapturedImagePath", "/tmp/captures");
        channel = MTOperator::create<IDCCommunicator>(record, s.services());
    }
    void read(const QString& text) {
        auto m = IDCMessage::messageWithPlainText(text.toUtf8());
        ASSERT_TRUE(m) << qPrintable(text);
        channel->didReadMessage(m);
    }
    QList<QVariantMap> notifications;
    QStringList notificationNames;
    void watch() {
        QObject::connect(channel.get(), &IDCCommunicator::notificationPosted,
                         [this](const QString& name, const QVariantMap& info) {
                             notificationNames << name;
                             notifications << info;
                             s.effects.add("post " + name);
                         });
    }
};

QString fileEntries(int from, int count) {
    QStringList pieces;
    for (int i = from; i < from + count; ++i) {
        pieces << QString("http://127.0.0.1:6007/f%1?fn=f%1&size=1").arg(i);
    }
    return pieces.join("/&%/&%");
}

}  // namespace

TEST(IDCDispatch, MessageToEffect) {
    const QString alert =
        "alert Couldn't transfer items: The maximum number of items that can be transferred at the same time "
        "has "
        "been reached. A maximum of 1000 items can be transferred.";
    const DispatchCase cases[] = {
        {"00 0 SCR_SHR SCR_SHR_ENABLED EVENT 1/&%2",
         {"enabled ScreenShareEnabledWfdRequestComplete ScreenShareEnabledStatusConnected"}},
        {"00 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT hello there", {"clipboard hello there"}},
        {"00 0 EVENT_SHR SETTING_OVERLAY_NOTICE EVENT SHOW_PERMI", {"permission on"}},
        {"00 0 EVENT_SHR SETTING_OVERLAY_NOTICE EVENT HIDE_PERMI",
         {"permission off", "source working 0"},
         [](ChannelServices& s) { s.window.windowState = 3; }},
        {"00 0 EVENT_SHR SETTING_OVERLAY_NOTICE EVENT HIDE_PERMI", {"permission off"}},
        {"00 0 START_STREAMING QXM_DESKTOPMODE_STATE EVENT 4", {"post Start_Vyn_Buffer"}},
        {"00 0 START_STREAMING QXM_DESKTOPMODE_STATE EVENT 4",
         {},
         [](ChannelServices& s) { s.delegate.showVynBuffer = false; }},
        {"00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT 3", {"transferor on", "count 3"}},
        {"00 0 SKIN_ACT DRAG_COUNT EVENT 3", {}},
        {"00 0 FILE_SHR FILE_SHR_START EVENT http://127.0.0.1:6007/a?fn=a&size=1", {"files 1"}},
        {"00 0 MEDIA_SHR MEDIA_SHR_STOP EVENT video/mp4http://127.0.0.1:6007/v?fn=v",
         {"media http://127.0.0.1:6007/v"}},
        {"00 0 MEDIA_SHR WEBCONTENT_SHR EVENT text/htmlhttp://x.org/p", {"media http://x.org/p"}},
        {"00 0 SKIN_ACT CHANGE_RESOLUTION EVENT null", {}},
        {"00 0 SKIN_ACT CHANGE_RESOLUTION EVENT 1", {"window closed", "resolution popup"}},
        {"00 0 STATE SRC_STATE_CHANGE EVENT 5", {"state IDCPTLStateSrcWork"}},
        {"00 0 STATE SRC_STATE_CHANGE EVENT 5",
         {"post PTLChangeToSourceWorkingNotification"},
         [](ChannelServices& s) { s.main.permission = true; }},
        {"00 0 STATE SINK_STATE_CHANGE EVENT 5", {}},
        {"00 0 SKIN_ACT DRAG_START EVENT 1000", {"drag 1000", "found off", "post DRAGSTART"}},
        {"00 0 SKIN_ACT DRAG_START EVENT 1001", {alert}},
        {"00 0 SKIN_ACT DRAG_START EVENT null", {}},
        {"00 0 SKIN_ACT DRAG_START EVENT 3",
         {"post ALREADY_FILE_TRANSFERRING_POPUP"},
         [](ChannelServices& s) { s.main.downloading = true; }},
        {"00 0 EVENT_SHR DEVICE_ROTATE_CHANGED_EVENT EVENT 90", {"rotated 90"}},
        {"00 0 FILE_SHR FILE_SHR_STOP EVENT ", {"share stop"}},
        {"00 0 EVENT_SHR DEVICE_CALLCOUNT_EVENT EVENT 0", {}},
        {"00 0 EVENT_SHR DEVICE_MESSAGECOUNT_EVENT EVENT 2", {"missed 2"}},
        {"00 0 X DEVICE_NOTIFICATION_IMG_EVENT EVENT ", {"noti img"}},
        {"00 0 EVENT_SHR DEVICE_AUTODRAGDROP_EVENT EVENT lock", {"image locked"}},
        {"00 0 SKIN_ACT PAUSE_RESUME_WFD_REQUEST REQUEST true", {"pause request"}},
        {"00 0 SKIN_ACT PAUSE_RESUME_WFD_REQUEST RESPONSE false", {"resume response"}},
        {"00 0 SKIN_ACT PAUSE_RESUME_WFD_REQUEST REQUEST false", {"resume request"}},
        {"00 0 SKIN_ACT PAUSE_RESUME_WFD_REQUEST RESPONSE true", {}},
        {"00 0 EVENT_SHR FILE_SHARE_NOTICE EVENT ", {"tip"}},
        {"00 0 EVENT_SHR URL_SHARE EVENT http://m.example.com/news", {"open http://example.com/news"}},
        {"00 0 EVENT_SHR URL_SHARE EVENT https://mobile.m.shop.example.org/a.b/c",
         {"open https://shop.example.org/a.b/c"}},
        {"00 0 EVENT_SHR URL_SHARE EVENT no url", {"open http://about:blank"}},
        {"00 0 EVENT_SHR URL_SHARE EVENT file:///etc/passwd.txt", {}},
        {"00 0 EVENT_SHR URL_SHARE EVENT javascript:alert.x", {}},
        {"00 0 EVENT_SHR DEVICE_SIMPLE_EVENT EVENT a/&%b/&%c/&%d/&%e", {}},
        {"00 0 PC_KEY KEY_DOWN EVENT 30", {}},
        {"00 0 CONNECT LOOMWIRE_CONN REQUEST 1/&%/&%m/&%false/&%1x1/&%PC/&%USB/&%n", {}},
    };
    for (const auto& c : cases) {
        Dispatcher d;
        d.watch();
        if (c.setup) {
            c.setup(d.s);
        }
        d.read(c.text);
        EXPECT_EQ(d.s.effects.list, c.effects) << c.text;
    }
}

TEST(IDCDispatch, DragStartAndSourceStateCarryTheirUserInfo) {
    Dispatcher d;
    d.watch();
    d.read("00 0 SKIN_ACT DRAG_START EVENT 1000");
    ASSERT_EQ(d.notifications.size(), 1);
    EXPECT_EQ(d.notifications.at(0).value("item_count").toString(), "1000");
    EXPECT_TRUE(d.channel->isDowloadWithdDragDrop());
    EXPECT_EQ(d.channel->numberFiles(), 1000);

    Dispatcher p;
    p.watch();
    p.s.main.permission = true;
    p.read("00 0 STATE SRC_STATE_CHANGE EVENT 5");
    ASSERT_EQ(p.notifications.size(), 1);
    EXPECT_EQ(p.notifications.at(0).value("SOURCE_STATE").toString(), "8");
}

TEST(IDCDispatch, FolderSupportIsMarkedWithoutADelegate) {
    Dispatcher d;
    d.channel->setDelegate(nullptr);
    d.read("00 0 EVENT_SHR FOLDER_TRANSFER RESPONSE PC_PHONE_FT_SUPPORTTED");
    EXPECT_TRUE(d.channel->isDeviceSupportTransferFolder());
}

TEST(IDCFileLists, SplitListIsDeliveredOnceWhenComplete) {
    Dispatcher d;
    d.watch();
    d.read("00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT 250");
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(0, 100));
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(100, 100));
    EXPECT_TRUE(d.s.delegate.fileLists.isEmpty());
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(200, 50));
    ASSERT_EQ(d.s.delegate.fileLists.size(), 1);
    ASSERT_EQ(d.s.delegate.fileLists.at(0).size(), 250);
    EXPECT_EQ(d.s.delegate.fileLists.at(0).at(249).fileName, "f249");
    // The phone's own announcement (not a drag): the capture folder is the destination.
    ASSERT_TRUE(d.notificationNames.contains("TLPTLDropDestinationDecided"));
    EXPECT_EQ(d.notifications.last().value("drop_destination").toUrl(), QUrl::fromLocalFile("/tmp/captures"));
    // A part after completion waits for the next announcement.
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(250, 10));
    EXPECT_EQ(d.s.delegate.fileLists.size(), 1);
}

TEST(IDCFileLists, OvershootingListIsDeliveredOnce) {
    Dispatcher d;
    d.read("00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT 150");
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(0, 100));
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(100, 100));
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(200, 100));
    ASSERT_EQ(d.s.delegate.fileLists.size(), 1);
    EXPECT_EQ(d.s.delegate.fileLists.at(0).size(), 200);
    // The next announcement starts a new list.
    d.read("00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT 2");
    d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(0, 2));
    EXPECT_EQ(d.s.delegate.fileLists.size(), 2);
}

TEST(IDCFileLists, FolderListGetsRelativeNames) {
    Dispatcher d;
    d.record->type = LoomWireConnectionTypeUSB;
    d.read("00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT 2");
    d.read(
        "00 0 FILE_SHR FILELIST_SHR EVENT !@#$%/DCIM/&%/&%http://127.0.0.1:6007/DCIM/Cam/a.jpg"
        "/&%/&%http://127.0.0.1:6007/DCIM/b.jpg");
    ASSERT_EQ(d.s.delegate.fileLists.size(), 1);
    ASSERT_EQ(d.s.delegate.fileLists.at(0).size(), 2);
    EXPECT_TRUE(d.s.delegate.fileLists.at(0).at(0).fileName.startsWith("Cam/a.jpg"));
    EXPECT_EQ(d.s.delegate.fileLists.at(0).at(1).fileName, "b.jpg");
    // Without the marker the names stay those of the entries.
    Dispatcher plain;
    plain.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(0, 2));
    EXPECT_EQ(plain.s.delegate.fileLists.at(0).at(1).fileName, "f1");
}

// A folder list's paths come out of the phone's escapes once: names that hold escapes of their
// own keep them (decoded twice, the first would be "100%" and the second a folder "a").
TEST(IDCFileLists, FolderListPathsAreDecodedOnce) {
    Dispatcher d;
    d.record->type = LoomWireConnectionTypeUSB;
    d.read("00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT 2");
    d.read(
        "00 0 FILE_SHR FILELIST_SHR EVENT !@#$%/DCIM/&%/&%http://127.0.0.1:6007/DCIM/100%2525/x%20y.jpg"
        "/&%/&%http://127.0.0.1:6007/DCIM/a%252Fb.jpg");
    ASSERT_EQ(d.s.delegate.fileLists.size(), 1);
    ASSERT_EQ(d.s.delegate.fileLists.at(0).size(), 2);
    // (An entry before the last keeps the separator's "/", as in every folder list.)
    EXPECT_TRUE(d.s.delegate.fileLists.at(0).at(0).fileName.startsWith("100%25/x y.jpg"))
        << qPrintable(d.s.delegate.fileLists.at(0).at(0).fileName);
    EXPECT_EQ(d.s.delegate.fileLists.at(0).at(1).fileName, "a%2Fb.jpg");
}

TEST(IDCFileLists, RelayedListNeedsADragStart) {
    Dispatcher d;
    d.channel->handleKMSFileListShare(fileEntries(0, 2));
    EXPECT_TRUE(d.s.delegate.fileLists.isEmpty());
    d.read("00 0 SKIN_ACT DRAG_START EVENT 2");
    d.channel->handleKMSFileListShare(fileEntries(0, 2));
    ASSERT_EQ(d.s.delegate.fileLists.size(), 1);
    EXPECT_EQ(d.s.delegate.fileLists.at(0).size(), 2);
    // The drag's list is delivered once; another relay needs another drag start.
    d.channel->handleKMSFileListShare(fileEntries(0, 2));
    EXPECT_EQ(d.s.delegate.fileLists.size(), 1);
}

// A list left half-sent is dropped with the rest of the bookkeeping when the next transfer is
// announced, whichever way it was announced; it used to be delivered with the new list's entries.
TEST(IDCFileLists, AbandonedSplitListStaysOutOfTheNextTransfer) {
    struct Case {
        const char* name;
        std::function<void(Dispatcher&, int)> announce;
        std::function<void(Dispatcher&, const QString&)> part;
    };
    const std::vector<Case> cases = {
        {"phone's announcement",
         [](Dispatcher& d, int count) {
             d.read(QString("00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT %1").arg(count));
         },
         [](Dispatcher& d, const QString& list) { d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + list); }},
        {"drag from the phone",
         [](Dispatcher& d, int count) { d.read(QString("00 0 SKIN_ACT DRAG_START EVENT %1").arg(count)); },
         [](Dispatcher& d, const QString& list) { d.channel->handleKMSFileListShare(list); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatcher d;
        c.announce(d, 150);
        c.part(d, fileEntries(0, 2));
        c.announce(d, 101);
        c.part(d, fileEntries(100, 101));
        ASSERT_EQ(d.s.delegate.fileLists.size(), 1);
        ASSERT_EQ(d.s.delegate.fileLists.at(0).size(), 101);
        EXPECT_EQ(d.s.delegate.fileLists.at(0).first().fileName, "f100");
    }
}

// A split list is held to kIDCMaxSplitListParts parts and kIDCMaxSplitListEntries entries: at the
// bound it is delivered, one past it is dropped (parts with no named entry never move the count
// on, so they are what the part bound is for), and its later parts wait for a new announcement.
TEST(IDCFileLists, SplitListIsBoundedInPartsAndEntries) {
    const QString nameless = "rtsp://phone/stream";  // an entry without a file name
    struct Case {
        const char* name;
        int announced;
        int namelessParts;  // sent first
        int entries;        // then sent in parts of 100
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"parts at the bound", 150, kIDCMaxSplitListParts - 2, 150, true},
        {"one part past", 150, kIDCMaxSplitListParts - 1, 150, false},
        {"entries at the bound", kIDCMaxSplitListEntries, 0, kIDCMaxSplitListEntries, true},
        {"one entry past", kIDCMaxSplitListEntries + 1, 0, kIDCMaxSplitListEntries + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatcher d;
        d.read(QString("00 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT %1").arg(c.announced));
        for (int i = 0; i < c.namelessParts; ++i) {
            d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + nameless);
        }
        for (int from = 0; from < c.entries; from += 100) {
            d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(from, std::min(100, c.entries - from)));
        }
        ASSERT_EQ(d.s.delegate.fileLists.size(), c.delivered ? 1 : 0);
        if (c.delivered) {
            EXPECT_EQ(d.s.delegate.fileLists.at(0).size(), c.entries);
        }
        // A dropped list's later parts are not gathered into a list of their own.
        d.read("00 0 FILE_SHR FILELIST_SHR EVENT " + fileEntries(0, 150));
        EXPECT_EQ(d.s.delegate.fileLists.size(), c.delivered ? 1 : 0);
    }
}
