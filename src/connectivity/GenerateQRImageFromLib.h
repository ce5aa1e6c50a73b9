// Draws a text as a QR Code (libqrencode): the text's UTF-8 bytes in byte mode, error correction
// level M, version 7 or the smallest higher one that holds the text, mask chosen by the encoder.
// The image is 250 pixels square; each module is a square of whole pixels (250 divided by the
// modules per side, rounded down), and the pixels left over form a white border split between
// both sides.
#pragma once

#include <QImage>
#include <QString>

class GenerateQRImageFromLib {
public:
    static constexpr int kImageSide = 250;

    // The code's image; a null image when the text does not fit a QR Code.
    static QImage generateImageFromString(const QString& text);
};
