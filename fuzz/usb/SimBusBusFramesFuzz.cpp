// phonesim's bus side: its frame reader and the parsers of every host request, fed arbitrary
// bytes in arbitrary pieces (the first byte picks the piece size).
#include <cstddef>
#include <cstdint>

#include "phonesim/usb/BusWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace phonesim::usbbus;
    if (size == 0) {
        return 0;
    }
    const size_t piece = size_t(data[0] % 64) + 1;
    WireReader reader;
    WireFrame frame;
    for (size_t pos = 1; pos < size; pos += piece) {
        reader.feed(data + pos, std::min(piece, size - pos));
        for (;;) {
            const auto step = reader.take(frame);
            if (step == WireReader::Step::Bad) {
                return 0;  // the bus closes this host here
            }
            if (step == WireReader::Step::More) {
                break;
            }
            switch (frame.type) {
                case kHello:
                    (void)readHello(frame.payload);
                    break;
                case kControl:
                    (void)readControl(frame.payload);
                    break;
                case kBulk:
                case kInterrupt:
                    (void)readTransfer(frame.payload);
                    break;
                default:
                    break;
            }
        }
    }
    return 0;
}
