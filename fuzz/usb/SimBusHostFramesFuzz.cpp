// The host side's frame reader and the parsers of every frame the bus sends, fed arbitrary
// bytes in arbitrary pieces (the first byte picks the piece size).
#include <cstddef>
#include <cstdint>

#include "platform/usb/SimBusProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = size_t(data[0] % 64) + 1;
    usb::simbus::FrameReader reader;
    usb::simbus::Frame frame;
    for (size_t pos = 1; pos < size; pos += piece) {
        reader.append(data + pos, std::min(piece, size - pos));
        for (;;) {
            const auto r = reader.next(frame);
            if (r != usb::simbus::FrameReader::Result::Frame) {
                if (r == usb::simbus::FrameReader::Result::Error) {
                    return 0;  // the host closes the link here
                }
                break;
            }
            switch (frame.type) {
                case usb::simbus::kDeviceAdded:
                    (void)usb::simbus::parseDeviceAdded(frame.dev, frame.payload);
                    break;
                case usb::simbus::kBulkDone:
                case usb::simbus::kInterruptDone:
                    (void)usb::simbus::parseTransferDone(frame.payload);
                    break;
                case usb::simbus::kControlDone:
                    if (auto d = usb::simbus::parseControlDone(frame.payload)) {
                        (void)usb::parseStringDescriptor(d->data);
                        (void)usb::parseConfigurationSet(d->data);
                        (void)usb::parseDeviceDescriptor(d->data);
                    }
                    break;
                default:
                    (void)usb::simbus::parseWord(frame.payload);
                    break;
            }
        }
    }
    return 0;
}
