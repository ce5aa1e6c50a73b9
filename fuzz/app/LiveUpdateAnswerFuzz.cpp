// The update service's answer: the one parser the update check reads it with.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "app/LiveUpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto answer = LiveUpdateCheck::parseAnswer(body, &error);
    if (!answer) {
        if (error.isEmpty()) {
            __builtin_trap();  // a refused answer always says why
        }
        return 0;
    }
    if (answer->isOk() && answer->sha256.size() != 32) {
        __builtin_trap();  // an offer always carries the package's whole digest
    }
    (void)LiveUpdateCheck::packageSuffix(answer->downloadUrl);
    return 0;
}
