// The phone's app list and icon data: the list text (one app a line, fields split by the
// channel's separator, the icon size last) and then the icon bytes cut by those sizes. The
// input is the list text, a NUL byte, and the icon data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MCFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureFuzzApp();
    static FuzzServices services;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QString list = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QByteArray icons = cut < 0 ? QByteArray() : bytes.mid(cut + 1);

    MCCommunicator channel(std::make_shared<FuzzRecord>(), services.services(), {}, &fuzzCrypto());
    channel.processInfoData(list);
    const auto apps = channel.listAppInfo();
    channel.processAppIconData(icons);
    // Every icon handed out lies inside the data, and together they never exceed it.
    qsizetype total = 0;
    for (const QVariantMap& app : channel.listAppInfo()) {
        total += app.value("icon").toByteArray().size();
    }
    if (channel.listAppInfo().size() != apps.size() || total > icons.size()) {
        std::abort();
    }
    return 0;
}
