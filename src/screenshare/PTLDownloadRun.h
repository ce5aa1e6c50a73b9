// One attempt to download the files the phone shared into a folder the user dropped them on:
// it waits for the phone's file list (polled once a second, at most 99 times), sizes the records
// that came without a size (asynchronous HTTP HEAD requests to the phone), checks the free space
// of the destination, and hands the list to the session's downloader start. Any failure ends the
// attempt through the session (popup closed, transfer flags cleared, the phone told "-1").
//
// Threads: main thread only (timers on the session's clock, network replies on the main loop).
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "foundation/PhoneUrl.h"
#include "screenshare/PTLClock.h"
#include "screenshare/PTLServices.h"

class PTLController;
class QNetworkReply;

class PTLDownloadRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kFileListAttempts = 99;

    PTLDownloadRun(PTLController& session, QString destination);
    ~PTLDownloadRun() override;

    void start();

private:
    void pollFileList();
    void sizeNext();
    void probeSize(const QUrl& url, bool usb);
    // Adds a size the phone announced to the total; false for a negative size or an overflow.
    bool addToTotal(qint64 size);
    void checkSpace();
    void fail();

    PTLController& session_;
    QString destination_;
    QList<PTLSharedFile> files_;
    int attempts_ = 0;
    int index_ = 0;
    qint64 total_ = 0;
    PTLClock::TimerId poll_ = 0;
    QNetworkAccessManager network_;
    // Over USB the forward of a probe's port is asked for away from the main thread.
    PhoneUrlWaiter urls_;
    QPointer<QNetworkReply> reply_;
};
