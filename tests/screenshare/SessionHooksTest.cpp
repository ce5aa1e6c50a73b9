// The session's hooks: downloads from the phone against a loopback HTTP fixture (sizes, low
// space, "(1)" naming, empty folders, names that try to leave the destination, a cancelled popup,
// a quit mid-download), the clipboard table, media shares and the unlock gesture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>

#include "PTLControllerTestSupport.h"
#include "screenshare/PTLDisplayInfo.h"
#include "screenshare/PTLSharePaths.h"
#include "stream/StreamRecords.h"

using namespace sstest;

namespace {

// Answers every request with the content length registered for its path, or with a redirect.
class HttpFixture {
public:
    HttpFixture() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
                    requests << QString::fromLatin1(line.value(0) + " " + line.value(1));
                    const QString path = QString::fromLatin1(line.value(1));
                    if (redirects.contains(path)) {
                        s->write("HTTP/1.1 302 Found\r\nLocation: " + url(redirects[path]).toLatin1() +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    } else {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 QByteArray::number(lengths.value(path, 0)) +
                                 "\r\nConnection: close\r\n\r\n");
                    }
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    QMap<QString, qint64> lengths;
    QMap<QString, QString> redirects;
    QStringList requests;

private:
    QTcpServer server_;
};

class FakeDownloader : public PTLFileSetTransfer {
public:
    void stopFileTransfer() override { stop(); }
};

struct FakePopup : PTLDownloadPopup {
    bool open = true;
    bool cancelled = false;
    bool isOpen() const override { return open; }
    void close() override { open = false; }
    bool isCancelDowload() const override { return cancelled; }
    void setIsCancelDowload(bool v) override { cancelled = v; }
};

struct FakeTransfer : PTLTransferServices {
    qint64 available = qint64(1) << 40;
    QList<PTLSharedFile> downloaded;
    QString destination;
    int downloaders = 0;
    std::shared_ptr<FakeDownloader> downloader;
    std::shared_ptr<FakePopup> popup = std::make_shared<FakePopup>();
    QStringList types;
    std::shared_ptr<PTLDownloadPopup> showFileDownloadConnectingPopup(PTLController*) override {
        return popup;
    }
    std::shared_ptr<PTLFileSetTransfer> createFileSetDownloader(const QList<PTLSharedFile>& files,
                                                                const QString& dest, bool) override {
        ++downloaders;
        downloaded = files;
        destination = dest;
        downloader = MTOperator::create<FakeDownloader>();
        return downloader;
    }
    qint64 availableBytes(const QString&) const override { return available; }
    QStringList pasteboardTypes() const override { return types; }
};

struct Delegate : PTLControllerDelegate {
    int terminations = 0;
    void controllerSafeTerminate() override { ++terminations; }
};

class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(dir_.isValid());
        record_ = std::make_shared<FakeRecord>();
        record_->values["peerIpAddress"] = "127.0.0.1";
        env_.createDeviceEventChannel = [this](PTLController*) {
            return PTLDeviceEventChannel{MTOperator::create<ImmediateOperator>(), idc_};
        };
        env_.mainController = &mc_;
        env_.transfer = &transfer_;
        env_.window = [this] { return &window_; };
        env_.clock = &clock_;
    }
    void TearDown() override {
        if (session_)
            session_->stop();
    }
    void startSession(int type = 0) {
        record_->values["ptlType"] = type;
        session_ = MTOperator::create<PTLController>(record_, record_, env_);
        session_->setDelegate(&delegate_);
        session_->start();
        ASSERT_TRUE(waitUntil([&] {
            return session_->deviceEventChannel() &&
                   session_->deviceEventChannel()->state() == MTOperator::Started;
        }));
        idc_->sent.clear();
        mc_.calls.clear();
    }
    // The phone shares `files` and the user drops them on `folder`; waits for the attempt's end.
    void dropFiles(const QList<PTLSharedFile>& files, const QString& folder) {
        session_->idcDidReceivefileTransferCountMessage(QString::number(files.size()));
        session_->idcDidReceiveFileListShareWithFileInfos(files);
        mc_.listFound = true;
        NotificationCenter::defaultCenter().post(
            "TLPTLDropDestinationDecided", {},
            QVariantMap{{"drop_destination", QUrl::fromLocalFile(folder)}});
        ASSERT_TRUE(waitUntil([&] { return transfer_.downloaders > 0 || !idc_->sent.isEmpty(); }));
    }
    PTLSharedFile file(const QString& name, qint64 size = 0, const QString& path = {}) {
        return PTLSharedFile{name, size, path.isEmpty() ? QString() : http_.url(path)};
    }

    QCoreApplication* app_ = app();  // before the HTTP fixture's sockets
    QTemporaryDir dir_;
    HttpFixture http_;
    std::shared_ptr<FakeRecord> record_;
    std::shared_ptr<FakeIDC> idc_ = std::make_shared<FakeIDC>();
    FakeWindow window_;
    FakeMainController mc_;
    FakeTransfer transfer_;
    PTLSteppedClock clock_;
    Delegate delegate_;
    PTLSessionEnvironment env_;
    std::shared_ptr<PTLController> session_;
};

TEST_F(Hooks, SizesAreProbedAndTheDownloaderStarts) {
    http_.lengths["/b.bin"] = 5000;
    startSession();
    dropFiles({file("a.bin", 100), file("b.bin", 0, "/b.bin")}, dir_.path());
    ASSERT_EQ(transfer_.downloaders, 1);
    EXPECT_EQ(http_.requests, QStringList{"HEAD /b.bin"});
    EXPECT_EQ(transfer_.downloaded.size(), 2);
    EXPECT_NE(transfer_.downloader->state(), MTOperator::Stopped);
    EXPECT_TRUE(session_->isDownLoading());
    EXPECT_TRUE(mc_.calls.contains("use DocumentShare"));
}

TEST_F(Hooks, LowSpaceRefusesTellsThePhoneAndClosesThePopup) {
    http_.lengths["/b.bin"] = 5000;
    transfer_.available = 4000;
    startSession();
    dropFiles({file("b.bin", 0, "/b.bin")}, dir_.path());
    EXPECT_EQ(transfer_.downloaders, 0);
    EXPECT_EQ(idc_->sent, QStringList{"finish -1"});
    EXPECT_FALSE(transfer_.popup->open);
    EXPECT_TRUE(mc_.calls.contains(
        "alert PC_VYN_BODY_COULDN’T_TRANSFER_ITEM | PC_VYN_BODY_THERE_ISN'T_ENOUGH_SPACE_ON_YOUR_PC"));
    EXPECT_TRUE(mc_.calls.contains("transferor 0"));
    EXPECT_FALSE(session_->isDownLoading());
}

// A redirect could lead the probe anywhere, past the check of the phone's address: not followed.
TEST_F(Hooks, RedirectedSizeProbeIsRefused) {
    http_.redirects["/b.bin"] = "/elsewhere.bin";
    http_.lengths["/elsewhere.bin"] = 5000;
    startSession();
    dropFiles({file("b.bin", 0, "/b.bin")}, dir_.path());
    EXPECT_EQ(transfer_.downloaders, 0);
    EXPECT_EQ(idc_->sent, QStringList{"finish -1"});
    EXPECT_EQ(http_.requests, QStringList{"HEAD /b.bin"});
}

TEST_F(Hooks, ExistingFolderGetsANumberedSibling) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("Photos"));
    startSession();
    dropFiles({file("Photos/a.jpg", 10), file("Photos/sub/b.jpg", 10)}, dir_.path());
    ASSERT_EQ(transfer_.downloaders, 1);
    ASSERT_EQ(transfer_.downloaded.size(), 2);
    EXPECT_EQ(transfer_.downloaded[0].fileName, "/Photos (1)/a.jpg");
    EXPECT_EQ(transfer_.downloaded[1].fileName, "/Photos (1)/sub/b.jpg");
    EXPECT_TRUE(QFileInfo(dir_.path() + "/Photos (1)/sub").isDir());
}

TEST_F(Hooks, EmptyFolderIsMadeAndNothingDownloaded) {
    startSession();
    dropFiles({file("Empty/loom|wire")}, dir_.path());
    EXPECT_EQ(transfer_.downloaders, 0);
    EXPECT_EQ(idc_->sent, QStringList{"finish 0"});
    EXPECT_TRUE(QFileInfo(dir_.path() + "/Empty").isDir());
    EXPECT_FALSE(transfer_.popup->open);
}

// Sizes the phone announces, in its list or as the Content-Length of its answer to the size probe:
// a negative size or a total past the 64-bit maximum would wrap below the free space; refused.
struct AnnouncedSizes {
    const char* name;
    QList<qint64> listed;  // sizes in the phone's list
    QList<qint64> probed;  // Content-Length answers to the size probes
    qint64 available;
    bool starts;
};

void PrintTo(const AnnouncedSizes& c, std::ostream* out) {
    *out << c.name;
}

class SizeTotals : public Hooks, public ::testing::WithParamInterface<AnnouncedSizes> {};

TEST_P(SizeTotals, NegativeOrOverflowingSizesAreRefused) {
    const AnnouncedSizes& c = GetParam();
    transfer_.available = c.available;
    QList<PTLSharedFile> files;
    for (int i = 0; i < c.listed.size(); ++i) {
        files << file(QString("l%1.bin").arg(i), c.listed[i]);
    }
    for (int i = 0; i < c.probed.size(); ++i) {
        const QString path = QString("/p%1.bin").arg(i);
        http_.lengths[path] = c.probed[i];
        files << file(path.mid(1), 0, path);
    }
    startSession();
    dropFiles(files, dir_.path());
    EXPECT_EQ(transfer_.downloaders, c.starts ? 1 : 0);
    if (!c.starts) {
        EXPECT_EQ(idc_->sent, QStringList{"finish -1"});
        for (const QString& call : mc_.calls) {
            EXPECT_FALSE(call.startsWith("alert")) << "refused as a size, not for want of space";
        }
    }
}

constexpr qint64 kMaxSize = std::numeric_limits<qint64>::max();
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeTotals,
    ::testing::Values(AnnouncedSizes{"normal", {100}, {5000}, 5100, true},
                      AnnouncedSizes{"up to the maximum exactly", {kMaxSize - 1}, {1}, kMaxSize, true},
                      AnnouncedSizes{"negative probe", {100}, {-5}, 1 << 20, false},
                      AnnouncedSizes{"two maximal probes", {}, {kMaxSize, kMaxSize}, 1 << 20, false},
                      AnnouncedSizes{"maximal listed size and a probe", {kMaxSize}, {2}, 1 << 20, false}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

class HostileNames : public Hooks, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileNames, AreRefusedAndNothingLeavesTheDestination) {
    const QString inner = dir_.path() + "/dest";
    ASSERT_TRUE(QDir().mkpath(inner));
    startSession();
    dropFiles({file("ok/a.bin", 10), file(QString::fromUtf8(GetParam()), 10)}, inner);
    EXPECT_EQ(transfer_.downloaders, 0);
    EXPECT_EQ(idc_->sent, QStringList{"finish -1"});
    // The user is told which name was refused.
    EXPECT_EQ(mc_.calls.filter("alert "),
              QStringList{QString("alert PC_VYN_BODY_COULDN’T_TRANSFER_ITEMS | The phone's file \"%1\" was "
                                  "refused: its name would lead outside the folder.")
                              .arg(QString::fromUtf8(GetParam()))});
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"dest"});
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNames,
                         ::testing::Values("../escape.bin", "/etc/escape", "ok/../../escape.bin", "a//b.bin",
                                           "./a.bin", "a/\x01.bin", "a/.."));

TEST_F(Hooks, SymlinkedFolderIsNotFollowed) {
    const QString inner = dir_.path() + "/dest";
    const QString outside = dir_.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(inner));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, inner + "/Photos (1)"));
    ASSERT_TRUE(QDir(inner).mkdir("Photos"));
    startSession();
    dropFiles({file("Photos/sub/a.bin", 10)}, inner);
    // "Photos (1)" exists (as a link), so the plan picks "Photos (2)": nothing lands outside.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(PTLSharePaths::createFolderUnder(inner, inner + "/Photos (1)/x"));
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST_F(Hooks, DropOnAFileOrMissingFolderIsRefused) {
    QFile f(dir_.path() + "/plain");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    startSession();
    dropFiles({file("a.bin", 10)}, dir_.path() + "/plain");
    EXPECT_EQ(idc_->sent, QStringList{"finish -1"});
    EXPECT_EQ(transfer_.downloaders, 0);
    ASSERT_EQ(mc_.calls.filter("alert ").size(), 1);
    EXPECT_TRUE(mc_.calls.filter("alert ")[0].contains(dir_.path() + "/plain"))
        << qPrintable(mc_.calls.join('\n'));
}

TEST_F(Hooks, CancelledPopupTellsThePhoneAndStartsNothing) {
    transfer_.popup->cancelled = true;
    startSession();
    dropFiles({file("a.bin", 10)}, dir_.path());
    EXPECT_EQ(idc_->sent, QStringList{"finish -1"});
    EXPECT_FALSE(transfer_.popup->cancelled);
    EXPECT_FALSE(session_->isDownLoading());
    EXPECT_EQ(transfer_.downloader.use_count(), 1) << "the session keeps no downloader";
}

// The download's end reaches the phone: the number of files it offered for a whole set, "-1" for
// one that was cancelled or failed.
TEST_F(Hooks, TheSetsEndTellsThePhoneHowTheShareEnded) {
    const struct {
        const char* name;
        OptionalError error;
        QString sent;
    } cases[] = {{"whole", std::nullopt, "finish 2"},
                 {"cancelled", Error{"TLFileSetDownloaderErrorDomain", 1, "stopped"}, "finish -1"}};
    startSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        idc_->sent.clear();
        const int before = transfer_.downloaders;
        dropFiles({file("a.bin", 10), file("b.bin", 20)}, dir_.path());
        ASSERT_EQ(transfer_.downloaders, before + 1);
        EXPECT_TRUE(idc_->sent.isEmpty()) << "nothing before the end";
        transfer_.downloader->stopWithError(c.error);
        EXPECT_EQ(idc_->sent, QStringList{c.sent});
        EXPECT_FALSE(session_->isDownLoading());
    }
}

TEST_F(Hooks, QuitMidDownloadWaitsThenTerminates) {
    startSession();
    dropFiles({file("a.bin", 10)}, dir_.path());
    ASSERT_EQ(transfer_.downloaders, 1);
    EXPECT_TRUE(session_->fileTransferStop());
    EXPECT_TRUE(session_->isTerminatePending());
    EXPECT_EQ(transfer_.downloader->state(), MTOperator::Stopped);
    EXPECT_FALSE(session_->isDownLoading());
    clock_.advance(0.9);
    EXPECT_EQ(delegate_.terminations, 0);
    clock_.advance(0.1);
    EXPECT_EQ(delegate_.terminations, 1);
}

TEST_F(Hooks, FileListNotFoundGivesUpAfterTheWait) {
    startSession();
    session_->idcDidReceiveFileListShareWithFileInfos({file("a.bin", 10)});
    NotificationCenter::defaultCenter().post(
        "TLPTLDropDestinationDecided", {},
        QVariantMap{{"drop_destination", QUrl::fromLocalFile(dir_.path())}});
    clock_.advance(98);
    EXPECT_TRUE(idc_->sent.isEmpty());
    clock_.advance(1);
    EXPECT_EQ(idc_->sent, QStringList{"finish -1"});
    EXPECT_TRUE(mc_.calls.contains("transferingDownload 0"));
}

// ---- Clipboard ----

TEST_F(Hooks, ClipboardGoesAsFilesHtmlOrText) {
    startSession();
    struct C {
        QStringList types;
        QString call;
    };
    for (const C& c :
         {C{{"text/uri-list", "text/plain"}, "clip-files 0"}, C{{"text/html", "text/plain"}, "clip-html"},
          C{{"text/html", "com.microsoft.Link-Source"}, "clip-text"}, C{{"text/plain"}, "clip-text"}}) {
        transfer_.types = c.types;
        mc_.calls.clear();
        session_->pasteboardManagerDidChangeContent();
        EXPECT_EQ(mc_.calls, QStringList{c.call}) << c.types.join(",").toStdString();
    }
}

// ---- Media ----

TEST_F(Hooks, MediaShareLeavesFullScreenThenPlaysInTheOwnPlayer) {
    mc_.fullScreen = true;
    startSession();
    session_->idcDidReceiveMediaShare(file("v.mp4", 0, "/v.mp4"));
    clock_.advance(0.1);
    EXPECT_EQ(mc_.calls, (QStringList{"leaveFullScreen", "play " + http_.url("/v.mp4"), "use MediaShare"}));
    mc_.calls.clear();
    session_->idcDidReceiveMediaShare(PTLSharedFile{"x", 0, "http://10.0.0.9/v.mp4"});
    clock_.advance(1);
    EXPECT_TRUE(mc_.calls.isEmpty());
}

// ---- Forwards over USB ----

// Over USB the record waits for the daemon while it opens a forward (seconds when the phone is
// slow): the UIBC port the stream announces, a shared media's address and a size probe's address
// are each asked for on a worker while the event loop turns, and each goes on once its forward
// opens.
TEST_F(Hooks, ForwardsOverUsbAreAskedForWhileTheEventLoopTurns) {
    const int httpPort = QUrl(http_.url("/")).port();
    QList<QPair<QString, int>> uibcMade;
    QStringList uibcInput;
    struct Case {
        const char* name;
        int port;
        std::function<void()> ask;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"UIBC port", 5000,
         [&] {
             session_->setInputChannelFactories(
                 [&](const QString& host, int port) {
                     uibcMade << qMakePair(host, port);
                     return PTLUIBCChannel{MTOperator::create<ImmediateOperator>(),
                                           std::make_shared<RecUIBC>(&uibcInput)};
                 },
                 {});
             session_->idcDidEnableScreenShareWithResultStatus(ScreenShareEnabledWfdRequestComplete,
                                                               ScreenShareEnabledStatusConnecting);
             auto uibc = std::make_shared<::UIBC_Status>();
             uibc->uibc_enable = 1;
             uibc->uibc_port = 5000;
             NotificationCenter::defaultCenter().post("UIBC_Status", uibc);
         },
         [&] {
             return session_->uibcCommunicator() != nullptr &&
                    uibcMade == QList<QPair<QString, int>>{qMakePair(QStringLiteral("127.0.0.1"), 5500)};
         }},
        {"shared media", httpPort, [&] { session_->idcDidReceiveMediaShare(file("v.mp4", 0, "/v.mp4")); },
         [&] {
             clock_.advance(0.1);
             return mc_.calls.contains("play " + http_.url("/v.mp4"));
         }},
        {"size probe", httpPort,
         [&] {
             http_.lengths["/b.bin"] = 5000;
             session_->idcDidReceivefileTransferCountMessage(QStringLiteral("1"));
             session_->idcDidReceiveFileListShareWithFileInfos({file("b.bin", 0, "/b.bin")});
             mc_.listFound = true;
             NotificationCenter::defaultCenter().post(
                 "TLPTLDropDestinationDecided", {},
                 QVariantMap{{"drop_destination", QUrl::fromLocalFile(dir_.path())}});
         },
         [&] { return transfer_.downloaders == 1 && http_.requests == QStringList{"HEAD /b.bin"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (session_) {
            session_->stop();
        }
        record_ = std::make_shared<FakeRecord>();
        record_->values["peerIpAddress"] = "127.0.0.1";
        record_->type = LoomWireConnectionTypeUSB;
        record_->waits = true;
        record_->ports[5000] = 5500;
        record_->gated = {c.port};
        record_->gate.setOpen(false);
        startSession(1);
        c.ask();
        EXPECT_TRUE(record_->gate.heldWhileTheLoopTurns());
        EXPECT_FALSE(c.done());
        record_->gate.setOpen(true);
        EXPECT_TRUE(waitUntil(c.done));
    }
}

// ---- Pause, commands ----

TEST_F(Hooks, PauseAndResumeDriveThePauseView) {
    startSession();
    session_->idcDidReceivePauseRequest();
    session_->idcDidReceiveResumeRequest();
    NotificationCenter::defaultCenter().post("Send_Resume_Req");
    NotificationCenter::defaultCenter().post("REMOVE_BLACK_SCREEN_RQ", QString());
    NotificationCenter::defaultCenter().post("REMOVE_BLACK_SCREEN_RQ", QStringLiteral("true"));
    session_->openFileTransferSkinActionWithTag(1);
    session_->openFileTransferSkinActionWithTag(0);
    session_->openFileTransferSkinActionWithTag(7);
    EXPECT_EQ(window_.calls.mid(window_.calls.indexOf("pause")), (QStringList{"pause", "unpause"}));
    EXPECT_EQ(idc_->sent, (QStringList{"resume", "remove-black true", "history", "browser"}));
}

// ---- Gestures ----

TEST_F(Hooks, UnlockSwipesAcrossTheBottom) {
    startSession(1);
    QStringList log;
    session_->setInputChannelFactories(
        [&log](const QString&, int) {
            return PTLUIBCChannel{MTOperator::create<ImmediateOperator>(), std::make_shared<RecUIBC>(&log)};
        },
        {});
    session_->idcDidEnableScreenShareWithResultStatus(ScreenShareEnabledWfdRequestComplete,
                                                      ScreenShareEnabledStatusConnecting);
    auto uibc = std::make_shared<::UIBC_Status>();
    uibc->uibc_enable = 1;
    uibc->uibc_port = 5000;
    NotificationCenter::defaultCenter().post("UIBC_Status", uibc);
    ASSERT_TRUE(waitUntil([&] { return session_->streamClient()->screenSize() == QSizeF(960, 540); }));
    // The RTSP answer gives the stream's size.
    auto rsp = std::make_shared<Rtsp_Rsp>();
    rsp->resolution_width = 1080;
    rsp->resolution_height = 2220;
    NotificationCenter::defaultCenter().post("StartRTSP_Rsp", rsp);
    ASSERT_EQ(session_->streamClient()->screenSize(), QSizeF(1080, 2220));
    session_->showImageIntoMessageBox(true);
    clock_.advance(0.99);
    EXPECT_TRUE(log.isEmpty());
    clock_.advance(0.01);
    EXPECT_EQ(log, (QStringList{"uibc-down 10 1776", "uibc-move 10 1776"}));
    clock_.advance(0.05);  // the first wait
    EXPECT_EQ(log.size(), 2);
    clock_.advance(0.05);
    EXPECT_EQ(log.last(), "uibc-move 116 1776");
    clock_.advance(1);
    EXPECT_EQ(log.size(), 2 + 10 + 1);
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{"uibc-move 1070 1776", "uibc-up 1070 1776"}));
}

}  // namespace
