// The phone's word on a screen-sharing download, as arbitrary bytes. The first byte chooses:
//   even: an answer: status (2 bytes, big-endian), the asked offset (1 byte, times 1000), then
//         "Content-Length value\nContent-Range value" (a missing line: no such header); the
//         decision may write only what was asked for and never trusts a number past its limit;
//   odd:  a file list announcement (the rest): every entry that passes the name check and the
//         address check names a file inside the folder and an http(s) address on the phone.
#include <QCoreApplication>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "deviceevents/IDCShareMessages.h"
#include "files/TLSafeDestination.h"
#include "foundation/PhoneUrl.h"
#include "transfer/PTLHttpAnswer.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void answer(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return;
    }
    const int status = (data[0] << 8) | data[1];
    const quint64 from = quint64(data[2]) * 1000;
    const QList<QByteArray> lines =
        QByteArray(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3)).split('\n');
    const std::optional<QByteArray> length = lines.size() > 0 ? std::optional(lines[0]) : std::nullopt;
    const std::optional<QByteArray> range = lines.size() > 1 ? std::optional(lines[1]) : std::nullopt;
    const auto d = PTLHttpAnswer::decide(status, length, range, from);
    check(d.total < 1000000000000000000ull);
    switch (d.action) {
        case PTLHttpAnswer::Action::Write:
            check(status == 200 ? from == 0 : status == 206);
            if (status == 206) {
                const auto r = PTLHttpAnswer::parseContentRange(*range);
                check(r && r->first == from && r->last < r->total && d.total == r->total);
            }
            break;
        case PTLHttpAnswer::Action::Restart:
            check(status == 200 && from > 0);
            break;
        case PTLHttpAnswer::Action::Fail:
            check(!d.why.isEmpty());
            break;
    }
}

void announcement(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& piece : text.split(kIDCListSeparator)) {
        const IDCFileInfo info = IDCFileInfo::initWithParameter(piece);
        if (const auto name = TLSafePath::fileNameFromWireName(info.fileName)) {
            check(!name->isEmpty() && !name->contains('/') && *name != "." && *name != "..");
        }
        if (const auto url = PhoneUrl::check(QUrl(info.httpUrl), QStringLiteral("127.0.0.1"))) {
            check(url->host() == QStringLiteral("127.0.0.1"));
            check(url->scheme() == QStringLiteral("http") || url->scheme() == QStringLiteral("https"));
            check(url->userInfo().isEmpty());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        answer(data + 1, size - 1);
    } else {
        announcement(data + 1, size - 1);
    }
    return 0;
}
