// Screen captures of the phone's picture: the turning of the captured image (converted by
// PictureConversion::toRgbImage) by the window's rotation.
//
// Threads: any.
#pragma once

#include <QImage>

namespace PictureCapture {

// The image turned by `angle` degrees into an image with its sides swapped; with a vertical
// display the picture is also scaled by h / w on both axes, as the window shows it.
QImage rotateImage(const QImage& image, double angle, bool verticalDisplay);

// Which image a capture sends: framed streams (protocol kind 2) turn by 0 or 90 degrees at
// rotation 1, transport streams by -90 at rotation 0; otherwise a copy as drawn.
QImage captureForRotation(const QImage& image, int protocolKind, int rotation, bool verticalDisplay);

}  // namespace PictureCapture
