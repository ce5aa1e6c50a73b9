// Wi-Fi discovery's reading of an announcement: the bytes as received (decrypted with the
// discovery key, then read) and as a plain TCP message.
#include <QByteArray>
#include <QHostAddress>
#include <cstddef>
#include <cstdint>

#include "connectivity/WLanMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QByteArray key = makeWLanAESKey();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QHostAddress source(QStringLiteral("127.0.0.1"));
    for (const QByteArray& text : {bytes, wlanDecrypt(bytes, key).value_or(QByteArray())}) {
        if (const auto m = WLanMessage::parse(text, source)) {
            if (m->ipAddress != QLatin1String("127.0.0.1") || m->name.size() > WLanMessage::kMaxField) {
                __builtin_trap();  // only the sender's own address, and bounded texts, are read
            }
            (void)m->nodeRecord();
        }
        (void)WLanMessage::parse(text, QHostAddress());
    }
    return 0;
}
