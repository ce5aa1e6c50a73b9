// How far the pointer moved while it is held for the phone. The held pointer is put back at the
// pin after each move, and a move is its distance from where the pointer was before it. That is
// the pin only for motion the server made after it had carried out the last warp there: motion
// events already on their way when the warp was asked for (the backend's thread lags behind the
// server, much more so under a sanitizer) report where the pointer went from where the previous
// one left it. Each event carries the serial of the last request of ours the server had carried
// out when it made the event, so the warp's own serial tells the two apart; no distance is
// guessed. No X headers: the backend's thread feeds it plain numbers.
#pragma once

#include <optional>

class GrabbedPointerMeter {
public:
    struct Move {
        int dx = 0, dy = 0;
        bool warpBack = false;  // the pointer is to be put back at the pin
    };

    // The pointer is being put at the pin (pinX, pinY) by a warp that will carry `serial`, the
    // serial of our next request, from (fromX, fromY), where motion made before the warp leaves
    // off.
    void warping(unsigned long serial, int fromX, int fromY, int pinX, int pinY) {
        warpSerial_ = serial;
        lastX_ = fromX;
        lastY_ = fromY;
        pinX_ = pinX;
        pinY_ = pinY;
    }

    // A motion event with the serial `serial` put the pointer at (x, y): the move, or nothing
    // when it did not move (the warp's own event).
    std::optional<Move> moved(unsigned long serial, int x, int y) {
        Move m;
        if (serial < warpSerial_) {
            // Made before the warp took effect: on from the previous position, and the warp
            // already asked for puts the pointer back at the pin.
            m.dx = x - lastX_;
            m.dy = y - lastY_;
        } else {
            m.dx = x - pinX_;
            m.dy = y - pinY_;
            m.warpBack = m.dx != 0 || m.dy != 0;
        }
        lastX_ = x;
        lastY_ = y;
        if (m.dx == 0 && m.dy == 0) {
            return std::nullopt;
        }
        return m;
    }

private:
    unsigned long warpSerial_ = 0;
    int lastX_ = 0, lastY_ = 0;
    int pinX_ = 0, pinY_ = 0;
};
