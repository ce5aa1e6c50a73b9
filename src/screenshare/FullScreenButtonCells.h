// The image cells of the full-screen side buttons and of the skin's phone keys.
//
//   MTFullScreenButtonCell   a side button: one image per visual state (0 to 4) of a base chosen
//                            by type ("full_size", "full_rotate_le", ...), drawn source-atop
//   DownUpControlButtonCell  a phone key at the bottom of the skin: "<base>_nor", "_over" and
//                            "_press" for the states 0 to 2; other states draw nothing
//
// Main thread only.
#pragma once

#include "widgets/MTButtonCell.h"

class MTFullScreenButtonCell : public MTIconButtonCell {
public:
    static constexpr int kTypeCount = 12;

    int fullScreenButtonType() const { return fullScreenButtonType_; }
    // Stores the type; a type without a base keeps the images of the last type that had one.
    void setFullScreenButtonType(int type);
    // The image base of a type ("" for a type without one).
    static QString imageFormatWithType(int type);
    QString imageFileNameWithState() const override;

protected:
    QPainter::CompositionMode compositing() const override { return QPainter::CompositionMode_SourceAtop; }
    int type() const override { return fullScreenButtonType_; }
    QString baseName(int type) const override { return imageFormatWithType(type); }
    QString imageName(int type, int state) const override;

private:
    int fullScreenButtonType_ = -1;
    QString loadedBase_;
};

class DownUpControlButtonCell : public MTIconButtonCell {
public:
    int downUpType() const { return downUpType_; }
    void setDownUpType(int type) { downUpType_ = type; }
    static QString imageFormatWithType(int type);

protected:
    QPainter::CompositionMode compositing() const override { return QPainter::CompositionMode_SourceAtop; }
    int type() const override { return downUpType_; }
    QString baseName(int type) const override { return imageFormatWithType(type); }
    QString imageName(int type, int state) const override;

private:
    int downUpType_ = 0;
};
