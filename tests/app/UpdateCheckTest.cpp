// The update check against a local HTTPS server with a certificate authority of its own: the
// answers (newer, equal, older, mandatory, malformed, without the package's digest, too large,
// server error, time-out, no address, a plain http service), the download (complete, our own
// name, an existing file kept, shown in its folder and never opened, http refused, short, of
// another digest, cancelled) and the popups, shown offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

#include <openssl/evp.h>

#include "app/LiveUpdateComposition.h"
#include "app/LiveUpdateController.h"
#include "app/LiveUpdatePopups.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"
#include "widgets/MLPopupManager.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

// A certificate authority and a server certificate for 127.0.0.1, made with the openssl tool.
// The files are needed only while they are made: the object lives to the process's end and is
// never destroyed, so it removes its directory (and the keys in it) as soon as they are loaded.
struct TestPki {
    QTemporaryDir dir;
    QSslCertificate ca;
    QSslCertificate serverCert;
    QSslKey serverKey;
    bool ok = false;

    TestPki() {
        auto run = [this](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        QFile ext(dir.filePath("ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        ok = run(QStringList{"req", "-x509"} + ec +
                 QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                             "/CN=Test Update CA"}) &&
             run(QStringList{"req"} + ec +
                 QStringList{"-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"}) &&
             run({"x509", "-req", "-in", "srv.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                  "-out", "srv.crt", "-days", "2", "-extfile", "ext.cnf"});
        if (!ok) {
            dir.remove();
            return;
        }
        ca = QSslCertificate::fromPath(dir.filePath("ca.crt")).value(0);
        serverCert = QSslCertificate::fromPath(dir.filePath("srv.crt")).value(0);
        QFile keyFile(dir.filePath("srv.key"));
        keyFile.open(QIODevice::ReadOnly);
        serverKey = QSslKey(keyFile.readAll(), QSsl::Ec);
        ok = !ca.isNull() && !serverCert.isNull() && !serverKey.isNull();
        dir.remove();
    }
};

TestPki& pki() {
    static TestPki* p = new TestPki();
    return *p;
}

// A small HTTPS server (or, when asked, a plain HTTP one): one answer per path.
class HttpsServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        qint64 announced = -1;  // Content-Length when not the body's size
        bool hang = false;      // headers and body sent, the connection left open
        bool silent = false;    // nothing answered at all
    };
    std::map<QString, Route> routes;
    QStringList requests;

    explicit HttpsServer(bool plain = false) : plain_(plain) {
        if (plain) {
            server_ = std::make_unique<QTcpServer>();
        } else {
            auto ssl = std::make_unique<QSslServer>();
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(pki().serverCert);
            conf.setPrivateKey(pki().serverKey);
            ssl->setSslConfiguration(conf);
            server_ = std::move(ssl);
        }
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                if (socket->bytesAvailable()) {
                    serve(socket);
                }
            }
        });
        server_->listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(plain_ ? "http" : "https")
            .arg(server_->serverPort())
            .arg(path);
    }

private:
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        const QString path = QString::fromLatin1(buffer.split(' ').value(1));
        buffer.clear();
        requests << path;
        const auto it = routes.find(path);
        const Route route = it == routes.end() ? Route{404, "missing"} : it->second;
        if (route.silent) {
            return;
        }
        const qint64 length = route.announced >= 0 ? route.announced : route.body.size();
        socket->write(
            QStringLiteral("HTTP/1.1 %1 X\r\nContent-Length: %2\r\nContent-Type: application/octet-stream\r\n"
                           "Connection: close\r\n\r\n")
                .arg(route.status)
                .arg(length)
                .toLatin1());
        socket->write(route.body);
        if (!route.hang) {
            socket->disconnectFromHost();
        }
    }

    bool plain_;
    std::unique_ptr<QTcpServer> server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

// The composition's windows, recording what the controller asks of them; the popups other than
// the progress window open only with realPopups.
class RecordingHost : public LiveUpdateWindows {
public:
    bool realPopups = false;
    QStringList calls;
    QString shown;
    void showCheckingPopup() override {
        calls << "checking";
        if (realPopups) {
            LiveUpdateWindows::showCheckingPopup();
        }
    }
    void closeCheckingPopup() override {
        calls << "closeChecking";
        if (realPopups) {
            LiveUpdateWindows::closeCheckingPopup();
        }
    }
    void showLatestUpdatePopup() override {
        calls << "latest";
        if (realPopups) {
            LiveUpdateWindows::showLatestUpdatePopup();
        }
    }
    void showOfferPopup(LiveUpdateController& controller) override {
        calls << "offer";
        if (realPopups) {
            LiveUpdateWindows::showOfferPopup(controller);
        }
    }
    void showErrorMessage(const QString& title, const QString& message) override {
        calls << "error: " + title + " / " + message;
    }
    void closeMainWindowAndStopSession() override { calls << "stopSession"; }
    void showPackage(const QString& path) override {
        calls << "show";
        shown = path;
    }
    void terminate() override { calls << "terminate"; }
};

struct RecordingDelegate : LiveUpdateControllerDelegate {
    QStringList failures;
    int cancels = 0;
    void liveUpdateControllerDidFail(LiveUpdateController*, const QString& text) override {
        failures << text;
    }
    void liveUpdateControllerDidCancelDownloadFile(LiveUpdateController*) override { ++cancels; }
};

QByteArray sha256Hex(const QByteArray& package) {
    return QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
}

// The test's own release key: an Ed25519 key made once per run, whose public half the controllers
// under test are given in place of the compiled-in one.
struct TestReleaseKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    QByteArray publicKey;
    TestReleaseKey() {
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        size_t length = 32;
        publicKey.resize(32);
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    }
    QByteArray sign(const QByteArray& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        return signature;
    }
};

const TestReleaseKey& releaseKey() {
    static const TestReleaseKey key;
    return key;
}

// The signature the test's release key makes over an offer of `version` at `url` with the
// digest of `package`.
QByteArray signatureOf(const QString& version, const QString& url, const QByteArray& package) {
    LiveUpdateAnswer offer;
    offer.version = version;
    offer.downloadUrl = url;
    offer.sha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
    return releaseKey().sign(LiveUpdateCheck::signedMessage(offer)).toBase64();
}

// An "ok" answer; `package` is what the digest is taken of; signed by the test's release key
// unless `signature` says otherwise.
QByteArray answer(const QString& version, int mandatory = 0,
                  const QString& url = "https://example.invalid/p.deb", const QByteArray& package = "",
                  std::optional<QByteArray> signature = std::nullopt) {
    return QStringLiteral(
               R"({"resultMessage":"ok","record":{"version":"%1","isMandatory":%2,"downloadUrl":"%3",)"
               R"("sha256":"%4","signature":"%5"}})")
        .arg(version)
        .arg(mandatory)
        .arg(url, QString::fromLatin1(sha256Hex(package)),
             QString::fromLatin1(signature.value_or(signatureOf(version, url, package))))
        .toUtf8();
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(pki().ok) << "openssl could not make the test certificates";
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<Settings>(dir.filePath("TorvaneVyn.conf"));
        server = std::make_unique<HttpsServer>();
        settings->setValue("LiveUpdate_ProdServer", server->url(""));
        make("2.0.0");
    }
    void make(const QString& running, int timeoutMs = 5000) {
        controller.reset();
        controller = std::make_unique<LiveUpdateController>(
            *settings, &host,
            LiveUpdateConfig{.requestTimeoutMs = timeoutMs,
                             .downloadFolder = dir.filePath("Downloads"),
                             .runningVersion = running,
                             .publicKey = releaseKey().publicKey});
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates({pki().ca});
        controller->setSslConfiguration(conf);
        controller->setDelegate(&delegate);
        QObject::connect(controller.get(), &LiveUpdateController::checkFinished,
                         [this](LiveUpdateController::Outcome o) { outcomes << o; });
        QObject::connect(controller.get(), &LiveUpdateController::downloadFinished,
                         [this](bool saved) { downloads << saved; });
    }
    LiveUpdateController::Outcome check(bool fromMenu) {
        outcomes.clear();
        controller->checkLiveUpdate(fromMenu);
        EXPECT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }));
        return outcomes.value(0, LiveUpdateController::Outcome::Silent);
    }
    // The information check's answer; it comes later from the event loop, never inside the call.
    bool informationCheck() {
        std::optional<bool> newer;
        controller->checkUpdateForInformationPopUp([&](bool n) { newer = n; });
        EXPECT_FALSE(newer) << "answered inside the call";
        EXPECT_TRUE(waitFor([&] { return newer.has_value(); }));
        return newer.value_or(false);
    }
    bool download() {
        downloads.clear();
        controller->startUpdate();
        return waitFor([&] { return !downloads.isEmpty(); }) && downloads[0];
    }
    QStringList downloadFiles() const { return QDir(dir.filePath("Downloads")).entryList(QDir::Files); }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<HttpsServer> server;
    RecordingHost host;
    RecordingDelegate delegate;
    std::unique_ptr<LiveUpdateController> controller;
    QList<LiveUpdateController::Outcome> outcomes;
    QList<bool> downloads;
};

using Outcome = LiveUpdateController::Outcome;

TEST(UpdateVersionTest, ComparedNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    for (const Case c :
         {Case{"1.10.0", "1.9.0", 1}, Case{"4.1.1.10", "4.1.1.2", 1}, Case{"2.0.1", "2.0.0", 1},
          Case{"2.0", "2.0.0", 0}, Case{"1.9.9", "2.0.0", -1}, Case{"", "0", 0}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(LiveUpdateController::compareVersions(c.a, c.b), c.order);
    }
}

TEST(UpdateVersionTest, PackageNameIsOurOwn) {
    struct Case {
        const char* version;
        const char* url;
        const char* name;
    };
    // The suffix only from the kinds of package we publish, spelled as we spell them.
    for (const Case c : {Case{"2.0.1", "https://h/dl/setup.deb?x=1", "TorvaneVyn-2.0.1.deb"},
                         Case{"../../etc/passwd", "https://h/a.deb", "TorvaneVyn-_.._etc_passwd.deb"},
                         Case{"3.0", "https://h/a.RPM", "TorvaneVyn-3.0.rpm"},
                         Case{"3.0", "https://h/a.appimage", "TorvaneVyn-3.0.AppImage"},
                         Case{"3.0", "https://h/download", "TorvaneVyn-3.0"},
                         Case{"3.0", "https://h/setup.sh", "TorvaneVyn-3.0"},
                         Case{"3.0", "https://h/setup.desktop", "TorvaneVyn-3.0"},
                         Case{"3.0", "https://h/setup.deb.exe", "TorvaneVyn-3.0"},
                         Case{"3.0", "https://h/x.we ird", "TorvaneVyn-3.0"}}) {
        SCOPED_TRACE(c.version);
        const QString name = LiveUpdateController::packageFileName(c.version, c.url);
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(name.contains('/'));
    }
}

TEST_F(UpdateCheckTest, AnswersOfTheService) {
    struct Case {
        const char* name;
        QString running;
        HttpsServer::Route route;
        bool fromMenu;
        Outcome outcome;
        bool mandatory;
    };
    const Case cases[] = {
        {"newer, automatic", "2.0.0", {200, answer("2.0.1")}, false, Outcome::Offer, false},
        {"newer, menu", "2.0.0", {200, answer("2.0.1")}, true, Outcome::Offer, false},
        {"newer by number", "1.9.0", {200, answer("1.10.0")}, false, Outcome::Offer, false},
        {"mandatory", "2.0.0", {200, answer("2.0.1", 1)}, false, Outcome::Offer, true},
        {"equal, automatic", "2.0.1", {200, answer("2.0.1")}, false, Outcome::Silent, false},
        {"equal, menu", "2.0.1", {200, answer("2.0.1")}, true, Outcome::Latest, false},
        {"older, menu", "3.0.0", {200, answer("2.0.1")}, true, Outcome::Latest, false},
        {"result not ok, menu", "2.0.0", {200, R"({"resultMessage":"no"})"}, true, Outcome::Latest, false},
        {"malformed JSON, menu", "2.0.0", {200, "{not json"}, true, Outcome::Error, false},
        {"server error, menu", "2.0.0", {500, "oops"}, true, Outcome::Error, false},
        {"server error, automatic", "2.0.0", {500, "oops"}, false, Outcome::Silent, false},
        // The package's digest is part of an offer: without it nothing can be verified.
        {"no digest, menu",
         "2.0.0",
         {200, R"({"resultMessage":"ok","record":{"version":"2.0.1","downloadUrl":"https://h/p.deb"}})"},
         true,
         Outcome::Error,
         false},
        {"short digest, menu",
         "2.0.0",
         {200, R"({"resultMessage":"ok","record":{"version":"2.0.1","downloadUrl":"https://h/p.deb",)"
               R"("sha256":"abcd"}})"},
         true,
         Outcome::Error,
         false},
        {"no record, menu", "2.0.0", {200, R"({"resultMessage":"ok"})"}, true, Outcome::Error, false},
        // The release key vouches for the version, the address and the digest together: an
        // answer that lacks its signature, or carries one of another offer, offers nothing.
        {"no signature, menu",
         "2.0.0",
         {200,
          R"({"resultMessage":"ok","record":{"version":"2.0.1","downloadUrl":"https://example.invalid/p.deb",)"
          R"("sha256":")" +
              sha256Hex("") + R"("}})"},
         true,
         Outcome::Error,
         false},
        {"signature of another address, menu",
         "2.0.0",
         {200, answer("2.0.1", 0, "https://example.invalid/p.deb", "",
                      signatureOf("2.0.1", "https://elsewhere.invalid/p.deb", ""))},
         true,
         Outcome::Error,
         false},
        {"signature of another version, menu",
         "2.0.0",
         {200, answer("2.0.1", 0, "https://example.invalid/p.deb", "",
                      signatureOf("2.0.2", "https://example.invalid/p.deb", ""))},
         true,
         Outcome::Error,
         false},
        {"signature of another package, menu",
         "2.0.0",
         {200, answer("2.0.1", 0, "https://example.invalid/p.deb", "",
                      signatureOf("2.0.1", "https://example.invalid/p.deb", "other bytes"))},
         true,
         Outcome::Error,
         false},
        {"signature not base64, menu",
         "2.0.0",
         {200, answer("2.0.1", 0, "https://example.invalid/p.deb", "", QByteArray("!!!!"))},
         true,
         Outcome::Error,
         false},
        {"too large, menu",
         "2.0.0",
         {200, answer("2.0.1") + QByteArray(100000, ' ')},
         true,
         Outcome::Error,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.running);
        server->routes["/version/Mac"] = c.route;
        host.calls.clear();
        EXPECT_EQ(check(c.fromMenu), c.outcome);
        EXPECT_EQ(host.calls.value(0), "checking");
        EXPECT_TRUE(host.calls.contains("closeChecking"));
        EXPECT_EQ(controller->isMandatory(), c.mandatory);
        EXPECT_EQ(settings->value("currentVersion").toString(), c.running);
        if (c.outcome == Outcome::Offer) {
            EXPECT_EQ(host.calls.last(), "offer");
            EXPECT_EQ(controller->downloadURL(), "https://example.invalid/p.deb");
        }
        if (c.outcome == Outcome::Error) {
            EXPECT_EQ(host.calls.last(),
                      "error: Update Torvane Vyn / A network or server error has occurred. Try again later.");
        }
    }
}

TEST_F(UpdateCheckTest, TimeOutAndMissingAddressAreNetworkErrors) {
    make("2.0.0", 300);
    server->routes["/version/Mac"].silent = true;
    EXPECT_EQ(check(true), Outcome::Error);
    EXPECT_FALSE(host.calls.contains("latest"));
    EXPECT_EQ(check(false), Outcome::Silent);

    settings->setValue("LiveUpdate_ProdServer", "");
    host.calls.clear();
    EXPECT_EQ(check(true), Outcome::Error);
    EXPECT_EQ(check(false), Outcome::Silent);
    EXPECT_FALSE(host.calls.contains("offer"));
}

TEST_F(UpdateCheckTest, PlainHttpServiceIsNeverAsked) {
    HttpsServer plain(true);
    plain.routes["/version/Mac"] = {200, answer("2.0.1")};
    settings->setValue("LiveUpdate_ProdServer", plain.url(""));
    EXPECT_EQ(check(true), Outcome::Error);
    EXPECT_FALSE(informationCheck());
    EXPECT_TRUE(plain.requests.isEmpty());
    EXPECT_FALSE(host.calls.contains("offer"));
    EXPECT_TRUE(controller->downloadURL().isEmpty());
}

TEST_F(UpdateCheckTest, ModeSelectsTheService) {
    settings->setValue("LiveUpdate_StagingServer", "https://s");
    settings->setValue("LiveUpdate_QAServer", "https://t");
    settings->setValue("LiveUpdate_ProdServer", "https://p");
    EXPECT_EQ(controller->getUrl("S"), "https://s/version/Mac");
    EXPECT_EQ(controller->getUrl("T"), "https://t/version/Mac");
    EXPECT_EQ(controller->getUrl("X"), "https://p/version/Mac");
    EXPECT_EQ(controller->getUrl(""), "https://p/version/Mac");
}

TEST_F(UpdateCheckTest, InformationCheckAnswersWithoutPopups) {
    server->routes["/version/Mac"] = {200, answer("2.0.1", 0, server->url("/p.deb"))};
    EXPECT_TRUE(informationCheck());
    EXPECT_EQ(controller->latestVersion(), "2.0.1");
    server->routes["/version/Mac"] = {500, "x"};
    EXPECT_FALSE(informationCheck());
}

TEST_F(UpdateCheckTest, CompleteDownloadIsSavedUnderOurNameShownInItsFolderAndQuits) {
    const QByteArray package(200000, 'p');
    server->routes["/version/Mac"] = {200, answer("2.0.1", 0, server->url("/dl/server-name.deb"), package)};
    server->routes["/dl/server-name.deb"] = {200, package};
    ASSERT_EQ(check(false), Outcome::Offer);
    // A file of that name is already there: it is kept.
    QDir().mkpath(dir.filePath("Downloads"));
    QFile existing(dir.filePath("Downloads/TorvaneVyn-2.0.1.deb"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    host.calls.clear();
    controller->setIsUpdateInMTAbout(false);
    ASSERT_TRUE(download());
    // The package is never opened: the user is shown where it is.
    EXPECT_EQ(host.calls, (QStringList{"stopSession", "show", "terminate"}));
    EXPECT_EQ(host.shown, dir.filePath("Downloads/TorvaneVyn-2.0.1 (1).deb"));
    QFile saved(host.shown);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), package);
    existing.open(QIODevice::ReadOnly);
    EXPECT_EQ(existing.readAll(), "mine");
    EXPECT_EQ(downloadFiles(), (QStringList{"TorvaneVyn-2.0.1 (1).deb", "TorvaneVyn-2.0.1.deb"}));
    EXPECT_TRUE(delegate.failures.isEmpty());
}

TEST_F(UpdateCheckTest, RefusedDownloads) {
    struct Case {
        const char* name;
        QString url;
        HttpsServer::Route route;
        bool requested;
    };
    const Case cases[] = {
        {"http address", "http://127.0.0.1:1/p.deb", {}, false},
        {"no address", "", {}, false},
        {"short download", "/short.deb", {200, QByteArray(1000, 's'), 5000}, true},
        {"server error", "/err.deb", {500, "no"}, true},
        // Complete and of the announced length, but not the package whose digest was offered.
        {"another package", "/other.deb", {200, QByteArray(1000, 'o')}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = c.url.startsWith('/') ? server->url(c.url) : c.url;
        if (c.url.startsWith('/')) {
            server->routes[c.url] = c.route;
        }
        server->routes["/version/Mac"] = {200, answer("2.0.1", 0, url, "the offered package")};
        ASSERT_EQ(check(false), Outcome::Offer);
        host.calls.clear();
        delegate.failures.clear();
        server->requests.clear();
        EXPECT_FALSE(download());
        ASSERT_EQ(delegate.failures.size(), 1);
        EXPECT_FALSE(host.calls.contains("show"));
        EXPECT_FALSE(host.calls.contains("terminate"));
        EXPECT_EQ(!server->requests.isEmpty(), c.requested);
        EXPECT_TRUE(downloadFiles().isEmpty()) << qPrintable(downloadFiles().join(","));
        EXPECT_FALSE(controller->isDownloading());
    }
}

TEST_F(UpdateCheckTest, CancelledDownloadLeavesNothing) {
    server->routes["/version/Mac"] = {200, answer("2.0.1", 0, server->url("/slow.deb"))};
    server->routes["/slow.deb"] = {200, QByteArray(1000, 'x'), 100000, true};
    ASSERT_EQ(check(false), Outcome::Offer);
    controller->startUpdate();
    ASSERT_TRUE(waitFor(
        [&] { return host.progressPopup() && host.progressPopup()->percentLabel()->text() == "1%"; }));
    EXPECT_EQ(host.progressPopup()->progressBar()->value(), 1);
    EXPECT_TRUE(controller->isVersionUpdating());
    host.progressPopup()->didClickCloseButton();
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_FALSE(controller->isDownloading());
    EXPECT_FALSE(controller->isVersionUpdating());
    EXPECT_FALSE(host.calls.contains("terminate"));  // not mandatory
    EXPECT_TRUE(downloadFiles().isEmpty());
}

// "Cancel update?" is up when the download ends on its own or the application quits (the
// controller goes): the question goes with the progress popup, and nothing is cancelled.
TEST_F(UpdateCheckTest, TheCancelQuestionGoesWhenTheDownloadEndsUnderIt) {
    struct Case {
        const char* name;
        bool quit;  // the controller goes; otherwise the download fails
    };
    for (const Case c : {Case{"the download fails", false}, Case{"the application quits", true}}) {
        SCOPED_TRACE(c.name);
        make("2.0.0");
        delegate.cancels = 0;
        server->routes["/version/Mac"] = {200, answer("2.0.1", 0, server->url("/slow.pkg"))};
        server->routes["/slow.pkg"] = {200, QByteArray(1000, 'x'), 100000, true};
        ASSERT_EQ(check(false), Outcome::Offer);
        controller->startUpdate();
        ASSERT_TRUE(waitFor(
            [&] { return host.progressPopup() && host.progressPopup()->percentLabel()->text() == "1%"; }));
        QPointer<MTLiveUpdateProgressPopupController> popup = host.progressPopup();
        QPointer<QMessageBox> question;
        bool ended = false;
        // The end comes from the event loop once the question is up, whichever loop that is.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(waitFor([&] {
                question = popup ? popup->cancelQuestion() : nullptr;
                return question && question->isVisible();
            }));
            EXPECT_EQ(question->informativeText(), "Cancel update?");
            if (c.quit) {
                controller.reset();
            } else {
                server.reset();  // the connection drops: the download fails
            }
            ended = true;
        });
        popup->didClickCancelButton();
        ASSERT_TRUE(waitFor([&] { return ended && popup.isNull() && question.isNull(); }));
        EXPECT_EQ(delegate.cancels, 0);
        server = std::make_unique<HttpsServer>();
        settings->setValue("LiveUpdate_ProdServer", server->url(""));
    }
}

TEST_F(UpdateCheckTest, PopupsShownOffscreen) {
    LiveUpdatePopups::registerClasses();
    host.realPopups = true;
    MLPopupManager& manager = MLPopupManager::sharedInstance();

    // Checking: shown while the request runs, closed with its answer.
    server->routes["/version/Mac"] = {200, answer("2.0.1", 1)};
    outcomes.clear();
    controller->checkLiveUpdate(true);
    EXPECT_NE(manager.getPopupObject("MTCheckingLiveUpdatePopup"), nullptr);
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(manager.getPopupObject("MTCheckingLiveUpdatePopup"), nullptr);

    // The offer of a mandatory update: declining it quits.
    MTLiveUpdatePopUpController* offer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* o = qobject_cast<MTLiveUpdatePopUpController*>(w); o && !o->isClosed()) {
            offer = o;
        }
    }
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->textLabel()->text(),
              "A new version of Torvane Vyn is available. Do you want to update the new version?");
    host.calls.clear();
    offer->cancelButton()->click();
    EXPECT_EQ(host.calls, QStringList{"terminate"});

    // Latest version from the menu: the running version in its text.
    server->routes["/version/Mac"] = {200, answer("2.0.0")};
    check(true);
    auto* latest = qobject_cast<MTLiveUpdateLatestVersionPopup*>(
        manager.getPopupObject("MTLiveUpdateLatestVersionPopup"));
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(latest->isVisible());
    EXPECT_TRUE(latest->textLabel()->text().startsWith("Latest version already installed ("));
    int docks = 0;
    NotificationObserverSet observers;
    observers.add("dockerIconActionStatus", [&](const Notification& n) {
        docks += n.userInfo.value("usbStatus").toBool() && !n.userInfo.value("actionStatus").toBool();
    });
    latest->okButton()->click();
    EXPECT_EQ(docks, 1);
    manager.closeAllPopups();
}

}  // namespace
