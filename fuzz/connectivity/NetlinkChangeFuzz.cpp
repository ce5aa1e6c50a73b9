// The network watcher's reading of rtnetlink datagrams, and the device path's location field.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "connectivity/NetworkChangeWatcher.h"
#include "connectivity/USBDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int changes = NetworkChangeWatcher::countChanges(data, size);
    if (changes < 0 || size_t(changes) > size / 16) {
        __builtin_trap();  // every change is at least one 16-byte header
    }
    USBDevice::locationIdFromDevicePath(
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
