// Gathers the pictures of a Wi-Fi Display transport stream as they arrive in RTP datagrams:
// it follows the program tables to the video PID and hands each access unit on as soon as it
// is known to be whole, instead of when the next one begins. A picture is whole
//   - at the end of a datagram whose RTP marker bit is set (the source marks the last datagram
//     of every picture),
//   - when the PES packet's payload reaches a non-zero PES length,
//   - and otherwise, as a last resort, when the next PES packet starts on the video PID.
//
// Transport-stream packet (188 bytes, big-endian):
//
//   offset 0  sync 0x47
//   offset 1  TEI(1) PUSI(1) priority(1) PID(13, over bytes 1-2)
//   offset 3  scrambling(2) adaptation(2: 1 payload, 2 field only, 3 field then payload) CC(4)
//   offset 4  [adaptation field length, then the field]  payload
//
// PES header at the start of a unit: 00 00 01 | stream id | PES length u16 | flags u16 |
// header data length u8 | header data | payload.
//
// Every length comes from the phone: each is checked against the packet it sits in, and a
// picture above kMaxPictureBytes is dropped rather than grown.
//
// Threads: one caller at a time (the thread that reads the RTP datagrams in order).
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>

class VideoPesAssembler {
public:
    static constexpr int kPacketSize = 188;
    static constexpr uint8_t kSyncByte = 0x47;
    static constexpr int kPatPid = 0;
    static constexpr int kNullPid = 0x1FFF;
    // Far above any picture of a phone's screen (a 4K I picture is a few MiB).
    static constexpr qsizetype kMaxPictureBytes = 8 * 1024 * 1024;

    // How a picture was found whole.
    enum class Cut { Marker, PesLength, NextStart };

    using PictureHandler = std::function<void(QByteArray picture, Cut cut)>;

    explicit VideoPesAssembler(PictureHandler handler) : handler_(std::move(handler)) {}

    // The payload of one RTP datagram: whole transport-stream packets (a broken tail is
    // ignored), and the datagram's marker bit.
    void feedDatagram(const uint8_t* data, size_t size, bool marker);

    // The video PID found in the program map, or -1.
    int videoPid() const { return videoPid_; }
    // Pictures dropped: damaged (a continuity gap, a broken PES header) or too large.
    uint64_t droppedPictures() const { return dropped_; }

private:
    void packet(const uint8_t* p);
    void tableSection(const uint8_t* payload, int length, bool pat);
    void videoPayload(const uint8_t* payload, int length, bool unitStart);
    void complete(Cut cut);
    void drop();

    PictureHandler handler_;
    int pmtPid_ = -1;
    int videoPid_ = -1;
    int lastCounter_ = -1;
    QByteArray picture_;
    bool collecting_ = false;  // a PES packet is being gathered
    qsizetype expected_ = 0;   // its payload's length from the PES length, 0 when unknown
    uint64_t dropped_ = 0;
};
