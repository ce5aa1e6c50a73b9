// The input channels' encoders against the phone's parsers (phonesim's own): arbitrary
// coordinates, event types and key codes make packets that the phone cuts back into the same
// fields, with coordinates and codes truncated as the wire formats say.
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "phonesim/input/InputRecorder.h"
#include "stream/input/EventShareMessage.h"
#include "stream/input/UIBCMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t v[5] = {};
    std::memcpy(v, data, std::min(size, sizeof v));
    QByteArray uibc = UIBCMouseMessage(v[0] & 0xff, v[1], v[2]).data() +
                      UIBCDoubleMouseMessage(2, v[1], v[2], v[3], v[4]).data() +
                      UIBCKeyMessage(3, v[3], v[4]).data();
    const auto packets = phonesim::InputRecorder::uibcPackets(uibc);
    if (packets.size() != 3 || packets[0].size() != 13 || packets[1].size() != 18 ||
        packets[2].size() != 12) {
        std::abort();
    }
    const int x = (uint8_t(packets[0][9]) << 8) | uint8_t(packets[0][10]);
    if (x != (v[1] & 0xffff)) {
        std::abort();
    }
    const QByteArray frames = EventShareMessage::touch(v[0], v[1], v[2])->frame(uint32_t(v[3])) +
                              EventShareMessage::key(v[4], v[0])->frame(uint32_t(v[3]) + 1);
    const auto parsed = phonesim::InputRecorder::eventShareFrames(frames);
    if (parsed.size() != 2 || parsed[0].sequence != uint32_t(v[3]) ||
        parsed[0].object.value("PARAM").toObject().value("x0").toInt() != v[1] ||
        parsed[1].object.value("PARAM").toObject().value("key").toInt() != v[4]) {
        std::abort();
    }
    return 0;
}
