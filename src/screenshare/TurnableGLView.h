// The stream's OpenGL view as the phone-screen window uses it: when the window shows the phone
// turned a quarter, the upright picture the stream's view draws is turned clockwise in a second
// pass (the stream's view always draws upright). Drawn into the turned rectangle, the upright
// pass is squeezed by exactly the factor the turn undoes, so the picture keeps its shape.
//
// Threads: the main thread only.
#pragma once

#include <QOpenGLShaderProgram>
#include <memory>

#include "stream/render/PTLGLView.h"

class TurnableGLView : public PTLGLView {
    Q_OBJECT
public:
    explicit TurnableGLView(QWidget* parent = nullptr) : PTLGLView(parent) {}
    ~TurnableGLView() override;

    void setTurned(bool turned) {
        turned_ = turned;
        update();
    }
    bool turned() const { return turned_; }

protected:
    void paintGL() override;
    void releaseGL() override;

private:
    bool turned_ = false;
    bool ready_ = false;
    int generation_ = 0;  // the context generation copy_ and the program belong to
    GLuint copy_ = 0;
    std::unique_ptr<QOpenGLShaderProgram> turnProgram_;
};
