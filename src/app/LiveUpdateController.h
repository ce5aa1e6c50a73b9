// The application's update check: asks the update service (the base address of the setting the
// mode "LiveUpdate_Mode" selects, followed by "/version/Mac") whether a newer version exists,
// offers it, downloads the package into the Downloads folder with a progress window, shows the
// user the folder it is in and quits.
//
// Versions are compared number by number. The service and the package are only fetched over
// https, and the answer's size is bounded. The package is saved under a name of our own making
// (never the server's; its suffix only one of the package kinds we publish), written to a
// temporary file and renamed when it is complete and its SHA-256 digest is the one the answer
// gave, without replacing an existing file; a download of another length or digest is deleted.
// The package is never opened by us: installing it stays the user's act. An offer counts only when
// the release key signed its version, address and digest: an answer without that signature is
// refused before anything is downloaded.
//
// Main thread: the requests run on the network manager's own thread and answer here.
#pragma once

#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/LiveUpdateCheck.h"

class QNetworkAccessManager;
class QTemporaryFile;
class Settings;
class LiveUpdateController;

class LiveUpdateControllerDelegate {
public:
    virtual ~LiveUpdateControllerDelegate() = default;
    virtual void liveUpdateControllerDidFail(LiveUpdateController*, const QString& /*text*/) {}
    virtual void liveUpdateControllerDidCancelDownloadFile(LiveUpdateController*) {}
};

// What the update check needs of the rest of the application. Its windows are the composition's
// (a subclass installed with setInstance): here they are empty defaults, so the application core
// stays below the windows. The defaults of the rest use the notification centre, the main
// controller and the desktop.
class LiveUpdateHost {
public:
    virtual ~LiveUpdateHost() = default;

    // The installed host; a default one (without windows) until one is set.
    static LiveUpdateHost& instance();
    // Installs `host` (not owned); nullptr restores the default one.
    static void setInstance(LiveUpdateHost* host);

    virtual void showCheckingPopup() {}
    virtual void closeCheckingPopup() {}
    virtual void showLatestUpdatePopup() {}
    virtual void showOfferPopup(LiveUpdateController&) {}
    // The download's progress window: opened with the offered version and the package's length
    // (-1 when unknown) once the answer to its request has come, told the share received in
    // percent, and closed when the download ends, whichever way, or the controller goes.
    virtual void showProgressPopup(LiveUpdateController&, const QString& /*version*/, qint64 /*bytes*/) {}
    virtual void setDownloadProgress(float /*percent*/) {}
    virtual void closeProgressPopup() {}
    // "Show_Error_MSG" with "alertTitle" and "MESSAGE".
    virtual void showErrorMessage(const QString& title, const QString& message);
    // The main window closes and the phone session ends (a graceful stop of the main controller).
    virtual void closeMainWindowAndStopSession();
    // Tells the user where the package was saved: shows its folder in the file manager.
    virtual void showPackage(const QString& path);
    // Quits the application (also when a mandatory update is declined).
    virtual void terminate();
};

struct LiveUpdateConfig {
    int requestTimeoutMs = 5000;
    int downloadTimeoutMs = 60000;
    QString downloadFolder;  // empty: the user's Downloads folder
    QString runningVersion;  // empty: the application's version
    // The key that must have signed an offer (32 bytes); empty: the release key compiled in.
    QByteArray publicKey;
};

class LiveUpdateController : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Offer, Latest, Error, Silent };

    static LiveUpdateController& sharedInstance();
    // Without a host of its own the controller uses the installed one (LiveUpdateHost::instance).
    LiveUpdateController(Settings& settings, LiveUpdateHost* host = nullptr, LiveUpdateConfig config = {});
    ~LiveUpdateController() override;

    // Number by number; a missing field counts as 0. Positive when `a` is newer.
    static int compareVersions(const QString& a, const QString& b);
    // The package's file name for an offered version and the package address.
    static QString packageFileName(const QString& version, const QString& url);
    // "Update Torvane Vyn": the title of the update's windows and messages.
    static QString title();

    void setDelegate(LiveUpdateControllerDelegate* delegate) { delegate_ = delegate; }
    LiveUpdateControllerDelegate* delegate() const { return delegate_; }
    // The TLS set-up of the requests (tests trust their own authority).
    void setSslConfiguration(const QSslConfiguration& configuration) { ssl_ = configuration; }

    // The service address of a mode: "S" staging, "T" test, else production; empty when its
    // base address is not configured.
    QString getUrl(const QString& mode) const;

    // The full check; `fromMenu` decides whether a check without an offer says so.
    void checkLiveUpdate(bool fromMenu);
    // The check of the settings and about windows: `answer` gets true when a newer version is
    // offered, later, from the event loop (the reply's end), never inside this call.
    void checkUpdateForInformationPopUp(std::function<void(bool newer)> answer);
    // Whether that check got no valid answer (no request, a failed request or an error answer).
    bool lastInformationCheckFailed() const { return lastInformationCheckFailed_; }

    void showUpdatePopup();
    void showLatestUpdatePopup();
    void startUpdate();
    // Stops the download, deletes what was received and tells the delegate.
    void cancelFileDownload();
    // The offer or the download was declined: a mandatory update ends the application.
    void declineUpdate();
    void liveUpdatePopUpControllerDidSelectConfirm() { startUpdate(); }

    QString downloadURL() const { return downloadURL_; }
    QString latestVersion() const { return latestVersion_; }
    bool isMandatory() const { return isForce_.toInt() == 1; }
    bool isUpdateInMTAbout() const { return isUpdateInMTAbout_; }
    void setIsUpdateInMTAbout(bool v) { isUpdateInMTAbout_ = v; }
    bool isVersionUpdating() const { return isVersionUpdating_; }
    void setIsVersionUpdating(bool v) { isVersionUpdating_ = v; }
    bool isDownloading() const { return download_ != nullptr; }
    QString destinationFilePath() const { return destinationFilePath_; }
    QString runningVersion() const;

signals:
    void checkFinished(LiveUpdateController::Outcome outcome);
    void downloadFinished(bool saved);

private:
    struct Answer {
        bool ok = false;
        QString error;
        LiveUpdateAnswer fields;
    };
    QNetworkReply* sendRequest(const QString& address);
    Answer readAnswer(QNetworkReply* reply);
    // Takes the record of a valid answer; true when it offers a newer version.
    bool takeRecord(const Answer& answer);
    void finishCheck(const Answer& answer, bool fromMenu);
    void onDownloadReadyRead();
    void onDownloadFinished();
    void endDownload();
    void failDownload(const QString& text);
    QString freeDestination() const;
    LiveUpdateHost& host() const { return host_ ? *host_ : LiveUpdateHost::instance(); }

    Settings& settings_;
    LiveUpdateHost* host_;  // null: the installed one
    LiveUpdateConfig config_;
    LiveUpdateControllerDelegate* delegate_ = nullptr;
    bool lastInformationCheckFailed_ = false;
    QNetworkAccessManager* network_;
    QSslConfiguration ssl_ = QSslConfiguration::defaultConfiguration();

    QString downloadURL_;
    QByteArray packageSha256_;
    QString latestVersion_;
    QVariant isForce_;
    bool isUpdateInMTAbout_ = false;
    bool isVersionUpdating_ = false;

    QPointer<QNetworkReply> download_;
    std::unique_ptr<QTemporaryFile> partFile_;
    QString destinationFilePath_;
    quint64 bytesReceived_ = 0;
    qint64 totalBytes_ = -1;
    QDateTime startedDated_;
    bool progressShown_ = false;  // the host was asked for the progress window of this download
};
