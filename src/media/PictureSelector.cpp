#include "media/PictureSelector.h"

#include "media/MediaLog.h"

namespace {
constexpr int kFirstPictures = 5;
constexpr int kCpnJump = 5;
}  // namespace

bool PictureSelector::decide(bool produced, int type, int cpn, int result) {
    if (!produced) {
        type = kTypeNone;
    }
    bool draw = false;
    if (counted_ < kFirstPictures) {
        if (produced && type != kTypeNone) {
            ++counted_;
            MEDIA_LOG("frame_rendered_count: %d, render first 5 frame to change screen to PTL", counted_);
            draw = !wait_;
        } else {
            wait_ = true;
        }
    } else {
        switch (mode_) {
            case 0:
                if (type == kTypeNone) {
                    if (!wait_) {
                        MEDIA_LOG("ret: %d, got_frame: %d, pict_type: %d, ignore until next I-frame", result,
                                  produced ? 1 : 0, type);
                    }
                    wait_ = true;
                } else if (type == kTypeI) {
                    if (wait_) {
                        MEDIA_LOG("ret: %d, got_frame: %d, pict_type: %d, I-frame received", result,
                                  produced ? 1 : 0, type);
                    }
                    wait_ = false;
                    draw = true;
                } else {
                    draw = !wait_;
                }
                break;
            case 1:
                wait_ = false;
                draw = produced;
                break;
            case 2:
                if (type == kTypeNone) {
                    wait_ = true;
                } else if (type == kTypeI) {
                    wait_ = false;
                    draw = true;
                } else if (type == kTypeP) {
                    if (cpn - previousCpn_ >= kCpnJump) {
                        MEDIA_LOG("ret: %d, got_frame: %d, cpn: %d, %d, skip use", result, produced ? 1 : 0,
                                  cpn, previousCpn_);
                        wait_ = true;
                    } else {
                        wait_ = false;
                        draw = true;
                    }
                } else {
                    draw = !wait_;
                }
                break;
            default:
                draw = !wait_;
                break;
        }
    }
    if (produced) {
        previousCpn_ = cpn;
    }
    return draw && produced;
}
