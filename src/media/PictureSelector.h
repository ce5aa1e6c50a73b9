// Decides which decoded pictures are drawn: the first five pictures as they come, then by the
// selection mode, skipping to the next I picture after a decode step that gave no picture (or,
// in mode 2, after a jump of five or more coded pictures).
//
// Threads: the decode thread only.
#pragma once

class PictureSelector {
public:
    // Picture types as the decoder reports them.
    enum PictureType { kTypeNone = 0, kTypeI = 1, kTypeP = 2 };

    explicit PictureSelector(int mode = 0) : mode_(mode) {}

    // One decode step: whether it produced a picture, its type and coded picture number, and the
    // decoder's result (for the log). Answers whether the picture is drawn.
    bool decide(bool produced, int type, int codedPictureNumber, int result = 0);

    bool waitingForIPicture() const { return wait_; }
    int countedPictures() const { return counted_; }

private:
    int mode_;
    int counted_ = 0;
    bool wait_ = false;
    int previousCpn_ = 0;
};
