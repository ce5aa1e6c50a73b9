#include "stream/decode/VideoPesAssembler.h"

#include <algorithm>

namespace {

constexpr int kHeaderSize = 4;
constexpr int kPesFixedHeader = 9;  // start code, stream id, PES length, flags, header length
constexpr uint8_t kStreamTypeH264 = 0x1B;
constexpr uint8_t kStreamTypeH265 = 0x24;
constexpr uint8_t kTablePat = 0x00;
constexpr uint8_t kTablePmt = 0x02;

int read16(const uint8_t* p) {
    return (p[0] << 8) | p[1];
}

}  // namespace

void VideoPesAssembler::feedDatagram(const uint8_t* data, size_t size, bool marker) {
    for (size_t pos = 0; pos + kPacketSize <= size; pos += kPacketSize) {
        if (data[pos] == kSyncByte) {
            packet(data + pos);
        }
    }
    if (marker && collecting_ && !picture_.isEmpty()) {
        complete(Cut::Marker);
    }
}

void VideoPesAssembler::packet(const uint8_t* p) {
    const bool unitStart = (p[1] & 0x40) != 0;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const int adaptation = (p[3] >> 4) & 0x3;
    const int counter = p[3] & 0x0F;
    if (pid == kNullPid || (p[1] & 0x80) != 0) {
        return;  // stuffing, or a packet the link marked as damaged
    }
    int offset = kHeaderSize;
    if (adaptation & 0x2) {
        offset += 1 + p[4];
    }
    if (!(adaptation & 0x1) || offset >= kPacketSize) {
        return;  // no payload
    }
    const uint8_t* payload = p + offset;
    const int length = kPacketSize - offset;
    if (pid == kPatPid || pid == pmtPid_) {
        if (unitStart) {
            tableSection(payload, length, pid == kPatPid);
        }
        return;
    }
    if (pid != videoPid_) {
        return;
    }
    if (lastCounter_ >= 0 && counter == lastCounter_) {
        return;  // a repeated packet
    }
    const bool gap = lastCounter_ >= 0 && counter != ((lastCounter_ + 1) & 0x0F);
    lastCounter_ = counter;
    if (gap && collecting_) {
        drop();  // a packet of this picture was lost: its bytes would only make a broken picture
        if (!unitStart) {
            return;
        }
    }
    videoPayload(payload, length, unitStart);
}

// Program association and program map sections, each in the one packet that starts it (the
// phone's tables are a few dozen bytes). The last four bytes of a section are its CRC.
void VideoPesAssembler::tableSection(const uint8_t* payload, int length, bool pat) {
    const int pointer = payload[0];
    const uint8_t* s = payload + 1 + pointer;
    const int available = length - 1 - pointer;
    if (available < 3) {
        return;
    }
    const int sectionLength = read16(s + 1) & 0x0FFF;
    if (sectionLength + 3 > available || sectionLength < 9) {
        return;
    }
    const uint8_t* end = s + 3 + sectionLength - 4;
    if (pat) {
        if (s[0] != kTablePat) {
            return;
        }
        for (const uint8_t* e = s + 8; e + 4 <= end; e += 4) {
            if (read16(e) != 0) {  // program 0 names the network table
                pmtPid_ = read16(e + 2) & 0x1FFF;
                return;
            }
        }
        return;
    }
    if (s[0] != kTablePmt || sectionLength < 13) {
        return;
    }
    const int programInfo = read16(s + 10) & 0x0FFF;
    for (const uint8_t* e = s + 12 + programInfo; e + 5 <= end;) {
        const uint8_t type = e[0];
        const int pid = read16(e + 1) & 0x1FFF;
        if (type == kStreamTypeH264 || type == kStreamTypeH265) {
            if (pid != videoPid_) {
                videoPid_ = pid;
                lastCounter_ = -1;
                collecting_ = false;
                picture_.clear();
            }
            return;
        }
        e += 5 + (read16(e + 3) & 0x0FFF);
    }
}

void VideoPesAssembler::videoPayload(const uint8_t* payload, int length, bool unitStart) {
    if (unitStart) {
        if (collecting_ && !picture_.isEmpty()) {
            complete(Cut::NextStart);
        }
        collecting_ = false;
        picture_.clear();
        if (length < kPesFixedHeader || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) {
            ++dropped_;
            return;
        }
        const int pesLength = read16(payload + 4);
        const int headerData = payload[8];
        const int start = kPesFixedHeader + headerData;
        if (start > length || (pesLength != 0 && pesLength < 3 + headerData)) {
            ++dropped_;
            return;
        }
        collecting_ = true;
        expected_ = pesLength == 0 ? 0 : pesLength - 3 - headerData;
        payload += start;
        length -= start;
    } else if (!collecting_) {
        return;  // the rest of a picture already dropped or handed on
    }
    int take = length;
    if (expected_ > 0) {
        take = int(std::min<qsizetype>(take, expected_ - picture_.size()));
    }
    if (picture_.size() + take > kMaxPictureBytes) {
        drop();
        return;
    }
    picture_.append(reinterpret_cast<const char*>(payload), take);
    if (expected_ > 0 && picture_.size() >= expected_) {
        complete(Cut::PesLength);
    }
}

void VideoPesAssembler::complete(Cut cut) {
    QByteArray picture;
    picture.swap(picture_);
    collecting_ = false;
    expected_ = 0;
    if (handler_) {
        handler_(std::move(picture), cut);
    }
}

void VideoPesAssembler::drop() {
    ++dropped_;
    collecting_ = false;
    expected_ = 0;
    picture_.clear();
}
