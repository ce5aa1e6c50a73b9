// The library against the real daemon and simulated phones: the device list,
// device callbacks, the phone's application announcements, refused
// parameter blocks and a restart.
#include "ConnlibDaemonFixture.h"

namespace {

TEST_F(ConnlibWithDaemon, ListsThePhoneAndReportsRemovalThenArrival) {
    EXPECT_EQ(phone.Header.Size, 476);
    EXPECT_GT(std::strlen(phone.Suid), 0u);
    EXPECT_GE(phone.Id, 1000);

    // The phone may still be finishing its hand-shake when the stack registers,
    // so earlier device events can come first: look for the removal, then an
    // arrival after it.
    const size_t before = Recorder::instance().Snapshot().size();
    run->phone("remove 0");
    auto find = [](const std::vector<Noti>& seen, size_t from, int type) {
        for (size_t i = from; i < seen.size(); ++i) {
            if (seen[i].type == type)
                return i;
        }
        return seen.size();
    };
    std::vector<Noti> seen;
    size_t removed = 0;
    for (size_t want = before + 1; Recorder::instance().WaitForCount(want, 10s); ++want) {
        seen = Recorder::instance().Snapshot();
        if ((removed = find(seen, before, CONN_NOTI_TYPE_DEVICEREMOVE)) < seen.size())
            break;
    }
    ASSERT_LT(removed, seen.size());
    EXPECT_EQ(seen[removed].category, CONN_NOTI_CATEGORY_DEVICE);
    EXPECT_EQ(seen[removed].device.Header.Size, 476);
    EXPECT_STREQ(seen[removed].device.Suid, phone.Suid);

    run->phone("add 0");
    size_t added = seen.size();
    for (size_t want = seen.size() + 1; Recorder::instance().WaitForCount(want, 20s); ++want) {
        seen = Recorder::instance().Snapshot();
        if ((added = find(seen, removed + 1, CONN_NOTI_TYPE_DEVICEADD)) < seen.size())
            break;
    }
    ASSERT_LT(added, seen.size());
    EXPECT_STREQ(seen[added].device.Suid, phone.Suid);
    ASSERT_TRUE(WaitForDevices(1));
}

TEST_F(ConnlibWithDaemon, PhoneApplicationAnnouncementArrivesAsCategoryTwo) {
    run->phone("app-attached 0 com.example.companion");
    // Device events of the phone's hand-shake may come first.
    const Noti* app = nullptr;
    std::vector<Noti> seen;
    for (size_t want = 1; !app && Recorder::instance().WaitForCount(want, 10s); ++want) {
        seen = Recorder::instance().Snapshot();
        for (const auto& n : seen) {
            if (n.category == CONN_NOTI_CATEGORY_APP)
                app = &n;
        }
    }
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->type, CONN_NOTI_TYPE_APPATTACH);
    EXPECT_STREQ(app->app.AppTag, "com.example.companion");
    EXPECT_STREQ(app->app.Suid, phone.Suid);
}

TEST_F(ConnlibWithDaemon, BidirectionalTcpIsRefusedWithoutReachingThePhone) {
    auto param = TcpParam(7236);
    param.Operation = CONN_OPERATION_BIDIRECTIONAL;
    param.ClientPort = 5000;
    long connection = 0;
    EXPECT_EQ(ConnlibConnectionOpen(device, &param, &connection), -17);
    auto header = TcpParam(7236);
    header.Header.Size = 24;
    EXPECT_EQ(ConnlibConnectionOpen(device, &header, &connection), -18);
    // A tunnel the phone must see, opened after them: the first tunnel the phone saw is this one.
    auto valid = TcpParam(7236);
    valid.Operation = 2;
    valid.DynamicPort = 1;
    ASSERT_EQ(ConnlibConnectionOpen(device, &valid, &connection), 0);
    const auto first = run->phonesim().out().waitFor("tunnel open");
    ASSERT_TRUE(first);
    EXPECT_NE(run->phonesim().out().line(*first).find(" op=2 "), std::string::npos)
        << run->phonesim().out().line(*first);
    EXPECT_EQ(ConnlibConnectionClose(connection), 0);
}

TEST_F(ConnlibWithDaemon, CleanupLeavesTheDaemonReadyForTheNextStart) {
    EXPECT_EQ(ConnlibCleanup(), 0);
    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetPort(1, &port), -14);
    ASSERT_EQ(ConnlibStartup(), 0);
    ASSERT_TRUE(WaitForDevices(1));
    long again = 0;
    ASSERT_EQ(ConnlibStackOpen(&again), 0);
    EXPECT_EQ(again, 1);  // handles restart with the library
}

}  // namespace
