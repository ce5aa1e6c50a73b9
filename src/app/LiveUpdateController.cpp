#include "app/LiveUpdateController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "app/LoomWireMainController.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "foundation/VynUtility.h"

namespace {
const QString kProductName = QStringLiteral("Torvane Vyn");

// The update's texts are in the popups' string table, with its windows' own.
QString popupText(const QString& key, const QString& fallback) {
    return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(key, fallback,
                                                                      QStringLiteral("Popups"));
}

QString networkErrorText() {
    return popupText(QStringLiteral("PC_VYN_BODY_A_NETWORK_OR_SERVER_ERROR_HAS_OCCURRED_TRY_AGAIN_LATER"),
                     QStringLiteral("A network or server error has occurred. Try again later."));
}

LiveUpdateHost* installedHost = nullptr;
}  // namespace

// ---- host defaults ----

LiveUpdateHost& LiveUpdateHost::instance() {
    static LiveUpdateHost fallback;
    return installedHost ? *installedHost : fallback;
}

void LiveUpdateHost::setInstance(LiveUpdateHost* host) {
    installedHost = host;
}

void LiveUpdateHost::showErrorMessage(const QString& title, const QString& message) {
    NotificationCenter::defaultCenter().post(QStringLiteral("Show_Error_MSG"), {},
                                             {{"alertTitle", title}, {"MESSAGE", message}});
}

void LiveUpdateHost::closeMainWindowAndStopSession() {
    // The phone session ends through the operator framework, so its children stop in order.
    if (LoomWireMainController* controller = LoomWireMainController::sharedInstance()) {
        controller->gracefullyStopWithTimeout(5.0);
    }
}

void LiveUpdateHost::showPackage(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void LiveUpdateHost::terminate() {
    if (LoomWireMainController* controller = LoomWireMainController::sharedInstance()) {
        controller->terminateApp();
    } else {
        QCoreApplication::quit();
    }
}

// ---- controller ----

LiveUpdateController& LiveUpdateController::sharedInstance() {
    static LiveUpdateController* instance = new LiveUpdateController(Settings::standardUserDefaults());
    return *instance;
}

LiveUpdateController::LiveUpdateController(Settings& settings, LiveUpdateHost* host, LiveUpdateConfig config)
    : settings_(settings),
      host_(host),
      config_(std::move(config)),
      network_(new QNetworkAccessManager(this)) {}

LiveUpdateController::~LiveUpdateController() {
    // The progress window (and a question it has up) refers to this controller: it goes first.
    if (progressShown_) {
        host().closeProgressPopup();
    }
    if (download_) {
        download_->abort();
    }
}

int LiveUpdateController::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split('.');
    const QStringList right = b.trimmed().split('.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong x = i < left.size() ? left[i].trimmed().toULongLong() : 0;
        const qulonglong y = i < right.size() ? right[i].trimmed().toULongLong() : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

QString LiveUpdateController::packageFileName(const QString& version, const QString& url) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString safeVersion = version;
    safeVersion.replace(unsafe, QStringLiteral("_"));
    while (safeVersion.startsWith('.')) {
        safeVersion.remove(0, 1);
    }
    QString name = QStringLiteral("TorvaneVyn");
    if (!safeVersion.isEmpty()) {
        name += '-' + safeVersion;
    }
    // The kind of package, so the user sees what it is: only one of the kinds we publish.
    const QString suffix = LiveUpdateCheck::packageSuffix(url);
    if (!suffix.isEmpty()) {
        name += '.' + suffix;
    }
    return name;
}

QString LiveUpdateController::title() {
    return popupText(QStringLiteral("PC_VYN_BODY_UPDATE_PS"), QStringLiteral("Update %s"))
        .replace(QStringLiteral("%s"), kProductName);
}

QString LiveUpdateController::runningVersion() const {
    return config_.runningVersion.isEmpty() ? VynUtility::getVynVersion() : config_.runningVersion;
}

QString LiveUpdateController::getUrl(const QString& mode) const {
    const QString key = mode == QLatin1String("S")   ? QStringLiteral("LiveUpdate_StagingServer")
                        : mode == QLatin1String("T") ? QStringLiteral("LiveUpdate_QAServer")
                                                     : QStringLiteral("LiveUpdate_ProdServer");
    const QString base = settings_.value(key).toString();
    return base.isEmpty() ? QString() : base + QStringLiteral("/version/Mac");
}

QNetworkReply* LiveUpdateController::sendRequest(const QString& address) {
    VYN_LOG("[UpdateApp State] Enter");
    const QUrl url(address);
    if (!LiveUpdateCheck::isSecureAddress(url)) {
        // The answer names the package and its digest: it is never taken over plain http.
        VYN_LOG("[UpdateApp State] The update service address is not https");
        return nullptr;
    }
    QNetworkRequest request{url};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(config_.requestTimeoutMs);
    request.setSslConfiguration(ssl_);
    QNetworkReply* reply = network_->get(request);
    LiveUpdateCheck::limitSize(reply, LiveUpdateCheck::kMaxAnswerBytes);
    return reply;
}

LiveUpdateController::Answer LiveUpdateController::readAnswer(QNetworkReply* reply) {
    Answer answer;
    if (!reply) {
        answer.error = QStringLiteral("No https update service address");
    } else if (LiveUpdateCheck::tooLarge(reply)) {
        answer.error = QStringLiteral("Answer too large");
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.error = reply->errorString();
    } else {
        // A malformed answer is a server error, not "no newer version".
        const QByteArray body = reply->read(LiveUpdateCheck::kMaxAnswerBytes + 1);
        if (const auto fields = LiveUpdateCheck::parseAnswer(body, &answer.error)) {
            VYN_LOG("Response : \n%s", body.constData());
            const QByteArray key =
                config_.publicKey.isEmpty() ? LiveUpdateCheck::releasePublicKey() : config_.publicKey;
            if (fields->isOk() && !LiveUpdateCheck::hasValidSignature(*fields, key)) {
                answer.error = QStringLiteral(
                    "Update answer refused: its signature does not verify with the release key");
            } else {
                answer.fields = *fields;
                answer.ok = true;
            }
        }
    }
    if (!answer.error.isEmpty()) {
        VYN_LOG("Error : \n%s", qPrintable(answer.error));
    }
    host().closeCheckingPopup();
    VYN_LOG("[UpdateApp State] End");
    return answer;
}

bool LiveUpdateController::takeRecord(const Answer& answer) {
    if (!answer.fields.isOk()) {
        VYN_LOG("[UpdateApp State] resultMessageKey is not exist or nil");
        return false;
    }
    isForce_ = answer.fields.isMandatory;
    const QString offered = answer.fields.version;
    VYN_LOG("[UpdateApp State] Online Version = %s LocalVersion = %s", qPrintable(offered),
            qPrintable(runningVersion()));
    if (compareVersions(offered, runningVersion()) <= 0) {
        return false;
    }
    downloadURL_ = answer.fields.downloadUrl;
    packageSha256_ = answer.fields.sha256;
    latestVersion_ = offered;
    return true;
}

void LiveUpdateController::checkLiveUpdate(bool fromMenu) {
    VYN_LOG("[UpdateApp State] Enter");
    host().showCheckingPopup();
    isUpdateInMTAbout_ = true;
    const QString mode = settings_.value(QStringLiteral("LiveUpdate_Mode")).toString();
    const QString address = getUrl(mode);
    VYN_LOG("[UpdateApp State] updateMode = %s region = %s apiURL = %s", qPrintable(mode), "",
            qPrintable(address));
    QNetworkReply* reply = sendRequest(address);
    if (!reply) {
        finishCheck(readAnswer(nullptr), fromMenu);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, fromMenu] {
        reply->deleteLater();
        finishCheck(readAnswer(reply), fromMenu);
    });
}

void LiveUpdateController::finishCheck(const Answer& answer, bool fromMenu) {
    Outcome outcome = Outcome::Silent;
    if (answer.ok && takeRecord(answer)) {
        VYN_LOG("[UpdateApp State] Has update version in the server");
        showUpdatePopup();
        outcome = Outcome::Offer;
    } else if (!answer.ok) {
        // A failed request is never reported as "latest version already installed".
        VYN_LOG("Response of request URL has error");
        if (fromMenu) {
            VYN_LOG("[UpdateApp State] Click Update button from Menu");
            host().showErrorMessage(title(), networkErrorText());
            outcome = Outcome::Error;
        }
    } else {
        VYN_LOG("[UpdateApp State] Already in latest version");
        if (fromMenu) {
            VYN_LOG("[UpdateApp State] Click Update button from Menu");
            showLatestUpdatePopup();
            outcome = Outcome::Latest;
        }
    }
    settings_.setValue(QStringLiteral("currentVersion"), runningVersion());
    VYN_LOG("[UpdateApp State] End");
    emit checkFinished(outcome);
}

void LiveUpdateController::checkUpdateForInformationPopUp(std::function<void(bool)> answer) {
    VYN_LOG("[UpdateApp State] Check for Information Enter");
    settings_.setValue(QStringLiteral("currentVersion"), runningVersion());
    const QString address = getUrl(settings_.value(QStringLiteral("LiveUpdate_Mode")).toString());
    QNetworkReply* reply = sendRequest(address);
    lastInformationCheckFailed_ = true;
    if (!reply) {
        readAnswer(nullptr);
        // Answered from the event loop, never inside the click that asked.
        QTimer::singleShot(0, this, [answer = std::move(answer)] {
            if (answer) {
                answer(false);
            }
        });
        return;
    }
    // The answer comes with the reply; the main thread serves the channels meanwhile.
    connect(reply, &QNetworkReply::finished, this, [this, reply, answer = std::move(answer)] {
        reply->deleteLater();
        const Answer result = readAnswer(reply);
        lastInformationCheckFailed_ = !result.ok;
        const bool newer = result.ok && takeRecord(result);
        if (answer) {
            answer(newer);
        }
    });
}

void LiveUpdateController::showUpdatePopup() {
    host().showOfferPopup(*this);
}

void LiveUpdateController::showLatestUpdatePopup() {
    host().showLatestUpdatePopup();
}

// ---- download ----

QString LiveUpdateController::freeDestination() const {
    const QString folder = config_.downloadFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                               : config_.downloadFolder;
    const QString name = packageFileName(latestVersion_, downloadURL_);
    const QFileInfo base(name);
    const QString suffix =
        base.suffix().isEmpty() || name == base.completeBaseName() ? QString() : '.' + base.suffix();
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size());
    QString path = QDir(folder).filePath(name);
    for (int n = 1; QFileInfo::exists(path); ++n) {
        path = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix));
    }
    return path;
}

void LiveUpdateController::startUpdate() {
    VYN_LOG("[UpdateApp State] Enter");
    const QUrl url = QUrl::fromUserInput(downloadURL_);
    VYN_LOG("[UpdateApp State] encoded Url: %s", url.toEncoded().constData());
    if (!LiveUpdateCheck::isSecureAddress(url) || packageSha256_.size() != 32) {
        VYN_LOG("[UpdateApp State] Problem in url object creation");
        if (delegate_) {
            delegate_->liveUpdateControllerDidFail(
                this, QStringLiteral("Fail to start download. Please check network status."));
        }
        emit downloadFinished(false);
        return;
    }
    if (download_) {
        return;
    }
    if (!isUpdateInMTAbout_) {
        host().closeMainWindowAndStopSession();
    } else {
        NotificationCenter::defaultCenter().post(QStringLiteral("CLOSE_MTABOUTPOPUP"));
    }

    destinationFilePath_ = freeDestination();
    QDir().mkpath(QFileInfo(destinationFilePath_).absolutePath());
    partFile_ = std::make_unique<QTemporaryFile>(destinationFilePath_ + QStringLiteral(".XXXXXX.part"));
    if (!partFile_->open()) {
        partFile_.reset();
        failDownload(QStringLiteral("Download failed.\n %1 \n %2")
                         .arg(QStringLiteral("Cannot write the package"), downloadURL_));
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(config_.downloadTimeoutMs);
    request.setSslConfiguration(ssl_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    download_ = network_->get(request);
    bytesReceived_ = 0;
    totalBytes_ = -1;
    connect(download_, &QNetworkReply::metaDataChanged, this, [this] {
        if (progressShown_ || !download_) {
            return;
        }
        bytesReceived_ = 0;
        const QVariant length = download_->header(QNetworkRequest::ContentLengthHeader);
        totalBytes_ = length.isValid() ? length.toLongLong() : -1;
        progressShown_ = true;
        host().showProgressPopup(*this, latestVersion_, totalBytes_);
        startedDated_ = QDateTime::currentDateTime();
    });
    connect(download_, &QNetworkReply::readyRead, this, &LiveUpdateController::onDownloadReadyRead);
    connect(download_, &QNetworkReply::finished, this, &LiveUpdateController::onDownloadFinished);
}

void LiveUpdateController::onDownloadReadyRead() {
    if (!download_ || !partFile_) {
        return;
    }
    const QByteArray block = download_->readAll();
    if (partFile_->write(block) != block.size()) {
        download_->abort();
        return;
    }
    bytesReceived_ += quint64(block.size());
    if (totalBytes_ > 0 && progressShown_) {
        const float percent = float(bytesReceived_) / float(totalBytes_) * 100.0f;
        host().setDownloadProgress(percent);
    }
}

void LiveUpdateController::endDownload() {
    if (std::exchange(progressShown_, false)) {
        host().closeProgressPopup();
    }
    if (download_) {
        download_->disconnect(this);
        download_->deleteLater();
        download_ = nullptr;
    }
    partFile_.reset();  // removes a part file that was not renamed
}

void LiveUpdateController::failDownload(const QString& text) {
    endDownload();
    if (delegate_) {
        delegate_->liveUpdateControllerDidFail(this, text);
    }
    emit downloadFinished(false);
}

void LiveUpdateController::onDownloadFinished() {
    if (!download_) {
        return;
    }
    onDownloadReadyRead();
    const QString failingAddress = download_->url().toString();
    if (download_->error() != QNetworkReply::NoError) {
        failDownload(
            QStringLiteral("Download failed.\n %1 \n %2").arg(download_->errorString(), failingAddress));
        return;
    }
    const int status = download_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        failDownload(QStringLiteral("Download failed.\n %1 \n %2")
                         .arg(QStringLiteral("HTTP %1").arg(status), failingAddress));
        return;
    }
    // A package shorter or longer than announced is incomplete or not the one offered.
    if (totalBytes_ >= 0 && qint64(bytesReceived_) != totalBytes_) {
        VYN_LOG("[UpdateApp State] Download length %llu differs from the announced %lld", bytesReceived_,
                totalBytes_);
        failDownload(QStringLiteral("Download failed.\n %1 \n %2")
                         .arg(QStringLiteral("Incomplete download"), failingAddress));
        return;
    }
    partFile_->flush();
    // Only the package the service offered is kept: the digest of what is on disk is its digest.
    if (!LiveUpdateCheck::matchesDigest(*partFile_, packageSha256_)) {
        VYN_LOG("[UpdateApp State] The package's SHA-256 digest is not the offered one");
        failDownload(QStringLiteral("Download failed.\n %1 \n %2")
                         .arg(QStringLiteral("The package is not the one offered"), failingAddress));
        return;
    }
    // rename() never replaces an existing file; a name taken meanwhile gets the next number.
    QString target = destinationFilePath_;
    bool renamed = partFile_->rename(target);
    for (int tries = 0; !renamed && tries < 100; ++tries) {
        target = freeDestination();
        renamed = partFile_->rename(target);
    }
    if (!renamed) {
        failDownload(QStringLiteral("Download failed.\n %1 \n %2")
                         .arg(QStringLiteral("Cannot write the package"), failingAddress));
        return;
    }
    partFile_->setAutoRemove(false);
    destinationFilePath_ = target;
    endDownload();
    VYN_LOG("[UpdateApp State] Package saved to %s", qPrintable(destinationFilePath_));
    host().showPackage(destinationFilePath_);
    emit downloadFinished(true);
    host().terminate();
}

void LiveUpdateController::cancelFileDownload() {
    if (download_) {
        download_->abort();
    }
    endDownload();
    if (delegate_) {
        delegate_->liveUpdateControllerDidCancelDownloadFile(this);
    }
}

void LiveUpdateController::declineUpdate() {
    if (isMandatory()) {
        host().terminate();
    }
}
