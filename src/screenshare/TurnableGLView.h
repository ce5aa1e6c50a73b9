// The stream's view as the phone-screen window uses it: when the window shows the phone turned a
// quarter, the picture is turned clockwise with it (the view's rectangle is then the turned one,
// so the picture keeps its shape).
//
// Threads: the main thread only.
#pragma once

#include "stream/render/PTLGLView.h"

class TurnableGLView : public PTLGLView {
    Q_OBJECT
public:
    explicit TurnableGLView(QWidget* parent = nullptr) : PTLGLView(parent) {}

    void setTurned(bool turned) { setQuarterTurn(turned); }
    bool turned() const { return quarterTurn(); }
};
