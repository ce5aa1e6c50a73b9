// The real tl_conn_service2 against the real phonesim: command line, the local server's answers,
// the device scan, arrivals and removals, APP_ATTACHED both ways, the keep-alive, the client
// buffer limit, start-up failures and the orderly end.
#include <sys/stat.h>

#include "DaemonHarness.h"

using namespace conntest;

namespace {

constexpr std::uint32_t kReq = 1, kResp = 2, kInd = 3;

struct CommandLineCase {
    std::vector<std::string> args;
    std::string firstLine;
    int exitCode;
    std::string refusal;  // standard error's line for an option it does not know
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, PrintsAndExitsWithoutTakingTheLock) {
    TempDir dir;
    std::vector<std::string> argv{TV_CONN_SERVICE_BIN};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const std::string lock = dir.path() + "/lock";
    Process p(argv, {{"TV_CONN_LOCKFILE", lock}}, dir.path());
    EXPECT_EQ(p.wait(10s), GetParam().exitCode);
    ASSERT_TRUE(p.out().waitFor(GetParam().firstLine));
    EXPECT_EQ(p.out().line(0), GetParam().firstLine);
    if (GetParam().firstLine.rfind("[option]", 0) == 0) {
        EXPECT_EQ(p.out().line(1), "    -version  : Check daemon version");
        EXPECT_EQ(p.out().line(2), "    --process : Run as process.");
        EXPECT_EQ(p.out().line(3), "    --help    : Show this help.");
    }
    if (!GetParam().refusal.empty()) {
        EXPECT_TRUE(p.err().waitFor(GetParam().refusal)) << p.err().all();
    }
    EXPECT_FALSE(std::filesystem::exists(lock));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(CommandLineCase{{"-version"}, "tl_conn_service2 version : 2.6.9.0", 0, ""},
                      CommandLineCase{{"-version", "extra"}, "tl_conn_service2 version : 2.6.9.0", 0, ""},
                      CommandLineCase{{"--help"}, "[option]-------------------", 0, ""},
                      CommandLineCase{{"--process"}, "[option]-------------------", 0, ""},
                      CommandLineCase{{"anything"},
                                      "[option]-------------------",
                                      2,
                                      "tl_conn_service2: unknown option \"anything\""}));

TEST(ConnDaemonProcess, SecondInstanceExitsWith254AndTheFirstKeepsServing) {
    DaemonRun run({.phones = 0});
    Process second({TV_CONN_SERVICE_BIN}, run.daemonEnv(), run.dir());
    EXPECT_EQ(second.wait(10s), 254);
    EXPECT_TRUE(second.out().waitFor("Another (daemon) service already running..."));
    EXPECT_TRUE(second.err().waitFor("tl_conn_service2: another instance is running"));
    ConnClient c(run.port());
    ASSERT_TRUE(c.send(message(2, 20, kReq, 1)));
    EXPECT_TRUE(c.receiveId(2));
}

TEST(ConnDaemonProcess, LockFileIsNotFollowedThroughASymlinkAndIsNotWorldWritable) {
    TempDir dir;
    DaemonRun run({.phones = 0});  // a second daemon shares the bus: no phone to share
    struct stat st {};
    ASSERT_EQ(stat((run.dir() + "/tl_conn_service2.pid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);

    // A second daemon whose lock path is a symlink to a file of someone else's: it must not
    // open (and so create or lock) the target.
    const std::string target = dir.path() + "/victim";
    const std::string link = dir.path() + "/lock";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    auto env = run.daemonEnv();
    env["TV_CONN_LOCKFILE"] = link;
    env["TV_CONN_PORT"] = std::to_string(freePort());
    Process other({TV_CONN_SERVICE_BIN}, env, run.dir());
    // It stops with a clear message instead of running a second instance unchecked, and the
    // target never appears.
    EXPECT_EQ(other.wait(15s), 1);
    EXPECT_TRUE(other.err().waitFor("tl_conn_service2: cannot open the lock file " + link))
        << other.err().all();
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(ConnDaemonProcess, PortInUseFailsTheStartWithANonZeroStatus) {
    DaemonRun run({.phones = 0});
    auto env = run.daemonEnv();  // same port as the running daemon
    env["TV_CONN_LOCKFILE"] = run.dir() + "/other.pid";
    Process other({TV_CONN_SERVICE_BIN}, env, run.dir());
    EXPECT_EQ(other.wait(30s), 1);
    EXPECT_TRUE(other.out().waitFor("Connsvc Startup failure. status : -23"));
    EXPECT_TRUE(other.err().waitFor("tl_conn_service2: 127.0.0.1:" + std::to_string(run.port()) +
                                    " is already in use"))
        << other.err().all();
}

TEST(ConnDaemonProcess, SigtermEndsInOrderWithStatusZero) {
    DaemonRun run({.phones = 1});
    auto scan = run.scanClient();
    run.daemon().signal(SIGTERM);
    EXPECT_EQ(run.daemon().wait(15s), 0);
    EXPECT_TRUE(run.daemon().err().waitFor("SIGTERM"));
    EXPECT_TRUE(run.daemon().err().waitFor("terminated"));
    EXPECT_TRUE(scan->closedByPeer());
}

TEST(ConnDaemonServer, VersionIsAnsweredWith96BytesVersion20And2690) {
    DaemonRun run({});
    ConnClient c(run.port());
    Bytes req = message(2, 20, kReq, 0x1234);
    ASSERT_TRUE(c.send(req));
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 96u);
    EXPECT_EQ(u32(*r, 4), 2u);
    EXPECT_EQ(u32(*r, 12), kResp);
    EXPECT_EQ(u32(*r, 16), 0x1234u);
    EXPECT_EQ(u32(*r, 20), 0u);
    EXPECT_EQ(u32(*r, 24), 2u);
    EXPECT_EQ(u32(*r, 28), 0u);
    EXPECT_EQ(text(*r, 32, 64), "2.6.9.0");
}

TEST(ConnDaemonServer, UnknownRequestIdIsAnsweredWithStatus8) {
    DaemonRun run({});
    ConnClient c(run.port());
    ASSERT_TRUE(c.send(message(99, 20, kReq, 77)));
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 24u);
    EXPECT_EQ(u32(*r, 4), 99u);
    EXPECT_EQ(u32(*r, 16), 77u);
    EXPECT_EQ(u32(*r, 20), 8u);
}

TEST(ConnDaemonServer, SetModeWithAnInvalidModeIsAnsweredWithStatus1) {
    DaemonRun run({});
    ConnClient c(run.port());
    Bytes req = message(1, 24, kReq, 3);
    put32(req, 20, 7);
    ASSERT_TRUE(c.send(req));
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(u32(*r, 20), 1u);
}

TEST(ConnDaemonServer, MessagesUpTo4095BytesAreReadAndLongerOnesCloseTheClient) {
    DaemonRun run({});
    {
        ConnClient c(run.port());
        ASSERT_TRUE(c.send(message(98, 4095, kReq, 5)));
        auto r = c.receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(u32(*r, 4), 98u);
        EXPECT_EQ(u32(*r, 20), 8u);
    }
    for (std::uint32_t length : {4096u, 15u, 1u << 30}) {
        ConnClient c(run.port());
        Bytes head = message(2, 20, kReq);
        put32(head, 8, length);
        head.resize(12);
        ASSERT_TRUE(c.send(head));
        EXPECT_TRUE(c.closedByPeer()) << length;
    }
    ConnClient still(run.port());
    ASSERT_TRUE(still.send(message(2, 20, kReq, 1)));
    EXPECT_TRUE(still.receiveId(2));
}

TEST(ConnDaemonScan, TwoPhonesGiveTwoDeviceAddsThenTheEmptyOne) {
    DaemonRun run({.phones = 2});
    ConnClient c(run.port());
    Bytes setmode = message(1, 24, kReq, 1);
    put32(setmode, 20, 1);
    c.send(setmode);
    ASSERT_TRUE(c.receiveId(1));
    c.send(message(6, 20, kReq, 2));
    auto resp = c.receive();
    ASSERT_TRUE(resp);
    EXPECT_EQ(u32(*resp, 4), 6u);
    EXPECT_EQ(resp->size(), 24u);
    std::vector<Bytes> adds;
    for (int i = 0; i < 3; ++i) {
        auto m = c.receive();
        ASSERT_TRUE(m);
        EXPECT_EQ(u32(*m, 4), 7u);
        EXPECT_EQ(m->size(), 488u);
        adds.push_back(*m);
    }
    EXPECT_EQ(text(adds[0], 16, 64), "sim-phone-0");
    EXPECT_EQ(text(adds[1], 16, 64), "sim-phone-1");
    EXPECT_EQ(u32(adds[0], 472), 1000u);
    EXPECT_EQ(u32(adds[1], 472), 1001u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(u32(adds[i], 12), kInd);
        EXPECT_EQ(u32(adds[i], 468), 1u) << "online after the hand-shake";
        EXPECT_EQ(text(adds[i], 80, 64), "SIM-PHONE-" + std::to_string(i));
        EXPECT_EQ(u32(adds[i], 208) & 0xFFFF, 0x3a5cu);
        EXPECT_EQ(u32(adds[i], 480), 512u);
        EXPECT_EQ(u32(adds[i], 484), 512u);
        EXPECT_EQ(text(adds[i], 212, 256).size(), 8u);
    }
    EXPECT_EQ(u32(adds[2], 12), 0u);
    EXPECT_EQ(u32(adds[2], 472), 0u);
    EXPECT_EQ(text(adds[2], 16, 64), "");
}

TEST(ConnDaemonScan, ScanWithoutSetModeGetsTheResponseButNoDeviceAdd) {
    DaemonRun run({.phones = 1});
    ConnClient c(run.port());
    c.send(message(6, 20, kReq, 2));
    ASSERT_TRUE(c.receiveId(6));
    c.send(message(2, 20, kReq, 3));
    auto next = c.receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(u32(*next, 4), 2u) << "no DEVICEADD came before the VERSION answer";
}

TEST(ConnDaemonScan, RemovalAndArrivalArePushedToScanClients) {
    DaemonRun run({.phones = 2});
    auto c = run.scanClient();
    run.phone("remove 1");
    auto removed = c->receiveId(8);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->size(), 476u);
    EXPECT_EQ(text(*removed, 16, 64), "sim-phone-1");
    EXPECT_EQ(u32(*removed, 472), 1001u);
    run.phone("add 1");
    auto added = c->receiveId(7);
    ASSERT_TRUE(added);
    EXPECT_EQ(text(*added, 16, 64), "sim-phone-1");
    EXPECT_EQ(u32(*added, 472), 1002u);
    EXPECT_EQ(u32(*added, 468), 1u);
}

TEST(ConnDaemonAppAttached, ClientIndicationReachesThePhoneWithTheHostSuid) {
    DaemonRun run({.phones = 1});
    // The phone learns the host's SUID from the daemon's GETDEVICEINFO answer.
    run.phone("request 0 9");
    auto info = run.phonesim().out().waitFor("response id=9");
    ASSERT_TRUE(info);
    const std::string infoLine = run.phonesim().out().line(*info);
    const auto s = infoLine.find("suid=");
    ASSERT_NE(s, std::string::npos);
    const std::string hostSuid = infoLine.substr(s + 5, 36);
    EXPECT_NE(infoLine.find("status=0 length=216"), std::string::npos) << infoLine;
    EXPECT_NE(infoLine.find("version=2.6.9.0"), std::string::npos) << infoLine;

    ConnClient app(run.port());
    Bytes ind = message(12, 272, kInd);
    const std::string tag = "com.example.viewer";
    std::memcpy(ind.data() + 16, tag.data(), tag.size());
    ASSERT_TRUE(app.send(ind));
    auto got = run.phonesim().out().waitFor("indication appattached");
    ASSERT_TRUE(got);
    EXPECT_EQ(run.phonesim().out().line(*got),
              "phone 0 indication appattached length=336 tag=" + tag + " suid=" + hostSuid);

    // One longer than the application's form is dropped.
    Bytes longer = message(12, 300, kInd);
    std::memcpy(longer.data() + 16, "dropped", 7);
    const std::size_t from = run.phonesim().out().count();
    ASSERT_TRUE(app.send(longer));
    ASSERT_TRUE(app.send(ind));
    auto next = run.phonesim().out().waitFor("indication appattached", 10s, from);
    ASSERT_TRUE(next);
    EXPECT_NE(run.phonesim().out().line(*next).find("tag=" + tag), std::string::npos);
}

TEST(ConnDaemonAppAttached, PhoneIndicationReachesScanClientsUnchanged) {
    DaemonRun run({.phones = 1});
    auto c = run.scanClient();
    run.phone("app-attached 0 com.example.phoneapp");
    auto m = c->receiveId(12);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), 336u);
    EXPECT_EQ(text(*m, 16, 256), "com.example.phoneapp");
    EXPECT_EQ(text(*m, 272, 64), "sim-phone-0");
}

TEST(ConnDaemonAppAttached, MessagesCutIntoSmallTransfersOrGluedIntoOneArriveWhole) {
    DaemonRun run({.phones = 1});
    auto c = run.scanClient();
    run.phone("split 0 5");
    run.phone("app-attached 0 split-one");
    auto m = c->receiveId(12);
    ASSERT_TRUE(m);
    EXPECT_EQ(text(*m, 16, 256), "split-one");
    run.phone("split 0 0");
    run.phone("glue 0 on");
    run.phone("app-attached 0 glued-a");
    run.phone("request 0 2");
    run.phone("app-attached 0 glued-b");
    run.phone("glue 0 off");
    m = c->receiveId(12);
    ASSERT_TRUE(m);
    EXPECT_EQ(text(*m, 16, 256), "glued-a");
    m = c->receiveId(12);
    ASSERT_TRUE(m);
    EXPECT_EQ(text(*m, 16, 256), "glued-b");
    EXPECT_TRUE(
        run.phonesim().out().waitFor("response id=2 status=0 length=96 major=2 minor=0 version=2.6.9.0"));
}

TEST(ConnDaemonPhone, GarbageAndBogusLengthsOnThePipeAreSkipped) {
    DaemonRun run({.phones = 1});
    auto c = run.scanClient();
    // Stray bytes, then a header claiming 1 GiB, then a real indication.
    run.phone("raw 0 5a5a00434f4e4e0c00000000000040");
    run.phone("app-attached 0 after-garbage");
    auto m = c->receiveId(12);
    ASSERT_TRUE(m);
    EXPECT_EQ(text(*m, 16, 256), "after-garbage");
}

TEST(ConnDaemonPhone, UnknownPhoneRequestIsAnsweredWithStatus8) {
    DaemonRun run({.phones = 1});
    run.phone("request 0 6");
    EXPECT_TRUE(run.phonesim().out().waitFor("response id=6 status=8 length=24"));
}

TEST(ConnDaemonPhone, WrongProtocolVersionLeavesThePhoneListedOffline) {
    DaemonRun run({.phones = 1, .minor = 1});
    std::vector<Bytes> adds;
    auto c = run.scanClient(&adds);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(u32(adds[0], 468), 0u);
    EXPECT_FALSE(run.phonesim().out().waitFor("request exchangeconfig", 200ms));
}

TEST(ConnDaemonKeepAlive, SilentPhoneIsResetAndClientsAreToldItWentOfflineThenBack) {
    DaemonRun run({.phones = 1, .keepAliveMs = 300});
    auto c = run.scanClient();
    EXPECT_TRUE(run.phonesim().out().waitFor("request keepalive"));
    run.phone("silent 0 on");
    auto offline = c->receiveId(13);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->size(), 488u);
    EXPECT_EQ(u32(*offline, 472), 1000u);
    EXPECT_EQ(u32(*offline, 468), 0u);
    EXPECT_TRUE(run.daemon().err().waitFor("has no response about Keepalive."));

    // The phone announces itself again: a fresh hand-shake, and the clients see it online.
    run.phone("silent 0 off");
    run.phone("device-attached 0");
    auto online = c->receiveId(13);
    ASSERT_TRUE(online) << run.daemon().err().all() << "\n---phonesim\n" << run.phonesim().out().all();
    EXPECT_EQ(u32(*online, 472), 1000u);
    EXPECT_EQ(u32(*online, 468), 1u);
    EXPECT_EQ(text(*online, 16, 64), "sim-phone-0");
}

TEST(ConnDaemonKeepAlive, PhoneDrivenModeKeepsThePhoneWhileItSendsKeepAlives) {
    DaemonRun run({.phones = 1, .keepAliveMs = 300});
    auto c = run.scanClient();
    run.phone("keepalive 0 150");
    run.phone("host-attached 0");
    EXPECT_TRUE(run.phonesim().out().waitFor("response id=11 status=0"));
    const std::size_t from = run.phonesim().out().count();
    // Several check periods (600 ms each) pass with the phone's keep-alives answered.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(run.phonesim().out().waitFor("response id=10 status=0", 5s, from + i));
    run.phone("keepalive 0 0");
    run.phone("silent 0 on");
    // Silence: within two check periods (6 s each after the phone's reset) the daemon resets
    // the link, asks the phone to attach again and tells the clients.
    auto offline = c->receiveId(13, 20s);
    ASSERT_TRUE(offline);
    EXPECT_EQ(u32(*offline, 468), 0u);
    EXPECT_TRUE(run.daemon().err().waitFor("has not received Keepalive."));
}

TEST(ConnDaemonDump, InformationDumpIsLoggedAndNeverAnswered) {
    DaemonRun run({.phones = 1});
    ConnClient c(run.port());
    c.send(message(100, 20, kReq, 0));
    c.send(message(100, 20, kReq, 5));
    c.send(message(2, 20, kReq, 9));
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(u32(*r, 4), 2u) << "the dump requests got no answer";
    EXPECT_TRUE(run.daemon().err().waitFor("SelfSuid : "));
    EXPECT_TRUE(run.daemon().err().waitFor("### [0] Usb Device Information ###"));
    EXPECT_TRUE(run.daemon().err().waitFor(" + Suid : sim-phone-0"));
    EXPECT_TRUE(run.daemon().err().waitFor("Invalid parameter"));
}

}  // namespace
