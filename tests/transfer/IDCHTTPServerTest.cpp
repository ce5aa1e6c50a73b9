// The embedded server of the screen-sharing upload: only offered files under the current offer's
// token, only to the session's phone, only on the session's address; and the records an offer
// makes.
#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include "files/FileUtil.h"
#include "support/TestSupport.h"
#include "transfer/PTLFileSetUploader.h"

namespace {

struct Answer {
    int status = 0;  // 0: no answer
    QByteArray body;
};

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        for (const char* name : {"a.txt", "b.txt"}) {
            QFile f(dir_.path() + '/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("contents of ") + name);
            files_ << QUrl::fromLocalFile(f.fileName());
        }
    }

    Answer get(const QString& path, const QByteArray& range = {},
               const QString& host = QStringLiteral("127.0.0.1")) {
        return fetch(QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(server_.port()).arg(path)), range);
    }
    Answer fetch(const QUrl& url, const QByteArray& range = {}) {
        QNetworkRequest request(url);
        if (!range.isEmpty()) {
            request.setRawHeader("Range", range);
        }
        QNetworkReply* reply = network_.get(request);
        EXPECT_TRUE(tvtest::waitFor([&] { return reply->isFinished(); }));
        Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return a;
    }

    QTemporaryDir dir_;
    QList<QUrl> files_;
    IDCHTTPServer server_;
    QNetworkAccessManager network_;
};

TEST_F(ServerFixture, ServesOnlyOfferedFilesUnderTheCurrentToken) {
    ASSERT_TRUE(server_.start(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1")));
    const QString oldToken = server_.token();
    server_.newOffer();
    const QString token = server_.token();
    ASSERT_NE(token, oldToken);
    EXPECT_EQ(token.size(), 32);
    server_.addFilePath(files_[0]);
    const QString base = QStringLiteral("/fileshare/") + token + '/';
    struct Case {
        QString path;
        QByteArray range;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {base + "0", {}, 200, "contents of a.txt"},
        {base + "0", "bytes=12-", 206, "a.txt"},
        {base + "1", {}, 404, {}},  // not offered
        {base + "00", {}, 200, "contents of a.txt"},
        {base + "0abc", {}, 404, {}},
        {base + "-0", {}, 404, {}},
        {base + "99999999999", {}, 404, {}},
        {base, {}, 404, {}},
        {QStringLiteral("/fileshare/0"), {}, 404, {}},  // no token
        {QStringLiteral("/fileshare/") + oldToken + "/0", {}, 404, {}},
        {QStringLiteral("/fileshare/") + token.left(31) + "/0", {}, 404, {}},
        {QStringLiteral("/fileshare/../") + token + "/0", {}, 404, {}},
        {QStringLiteral("/") + token + "/0", {}, 404, {}},
    };
    for (const Case& c : cases) {
        const Answer a = get(c.path, c.range);
        EXPECT_EQ(a.status, c.status) << qPrintable(c.path);
        if (c.status / 100 == 2) {
            EXPECT_EQ(a.body, c.body) << qPrintable(c.path);
        } else {
            EXPECT_FALSE(a.body.contains("contents")) << qPrintable(c.path);
        }
    }
}

TEST_F(ServerFixture, AnswersOnlyTheSessionsPhone) {
    // The phone of this session is elsewhere: the test's own requests are refused.
    ASSERT_TRUE(server_.start(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.9")));
    server_.addFilePath(files_[0]);
    const Answer a = get(QStringLiteral("/fileshare/") + server_.token() + "/0");
    EXPECT_EQ(a.status, 403);
    EXPECT_FALSE(a.body.contains("contents"));
}

TEST_F(ServerFixture, ListensOnTheSessionsAddressOnly) {
    ASSERT_TRUE(server_.start(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1")));
    server_.addFilePath(files_[0]);
    const QString path = QStringLiteral("/fileshare/") + server_.token() + "/0";
    EXPECT_EQ(get(path, {}, QStringLiteral("127.0.0.2")).status, 0);
    EXPECT_EQ(get(path).status, 200);
}

TEST_F(ServerFixture, StopsAndStartsAgain) {
    ASSERT_TRUE(server_.start(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1")));
    server_.stop();
    EXPECT_FALSE(server_.isRunning());
    ASSERT_TRUE(server_.start(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(server_.isRunning());
}

TEST_F(ServerFixture, UploaderOffersAtMostAHundredRecords) {
    PTLUploadAddress address{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 0};
    auto uploader = MTOperator::create<PTLFileSetUploader>(address);
    uploader->start();
    ASSERT_TRUE(tvtest::waitFor([&] { return uploader->state() == MTOperator::Started; }));
    QList<QUrl> urls;
    for (int i = 0; i < 150; ++i) {
        urls << files_[i % 2];
    }
    const auto records = uploader->addFileURLs(urls, false);
    ASSERT_EQ(records.size(), 100);
    EXPECT_EQ(uploader->server().filePaths().size(), 100);
    EXPECT_EQ(records[1].fileName, QStringLiteral("b.txt"));
    EXPECT_EQ(records[1].fileSize, std::optional<qint64>(17));
    EXPECT_EQ(records[1].mimeType, QStringLiteral("text/plain"));
    const QUrl address1(records[1].httpUrl);
    EXPECT_EQ(fetch(address1).body, QByteArray("contents of b.txt"));

    // A new offer: the parent marker is described but not served; the old addresses are gone.
    const QUrl parent = QUrl::fromLocalFile(dir_.path() + '/' + FileUtil::kParentFolderMarker);
    const auto offer = uploader->addFileURLs({parent, files_[0]}, true);
    ASSERT_EQ(offer.size(), 2);
    EXPECT_EQ(offer[0].fileName, dir_.path());
    EXPECT_TRUE(offer[0].httpUrl.isEmpty());
    EXPECT_EQ(offer[1].fileName, files_[0].toLocalFile());
    EXPECT_EQ(fetch(address1).status, 404);
    EXPECT_EQ(fetch(QUrl(offer[1].httpUrl)).body, QByteArray("contents of a.txt"));
    uploader->stop();
}

}  // namespace
