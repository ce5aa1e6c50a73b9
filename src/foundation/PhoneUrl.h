// Which addresses named by the phone the computer may open. A phone names addresses on its own
// small HTTP server (app lists, icons, shared media, file sizes); taken as they come, one could
// point the computer at a local file, at another host, or at a service of this computer on the
// loopback. Only http and https to the phone's own address pass; over USB the phone is reached
// through a forward, so the host and port become the forward's for the port the address names.
//
// Threads: any (no shared state; `forwardForPort` runs on the caller's thread).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "foundation/ServiceInfo.h"

class PhoneUrl {
public:
    // The address to open for `url`, or nothing when it is refused: http or https, no user
    // information, and the host exactly `peerAddress`; over USB the host and port become those
    // `forwardForPort` gives for the address's port (refused when it gives none).
    static std::optional<QUrl> resolve(const QUrl& url, const QString& peerAddress, bool overUsb,
                                       const std::function<ServiceInfo(int)>& forwardForPort);
};
