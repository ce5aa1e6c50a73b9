// What the first-launch view's files share: its sizes, the colour of its hints, and how a
// widget's text colour and opacity are set.
#pragma once

#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QPalette>
#include <QWidget>

namespace firstlaunch {

inline constexpr int kWidth = 344;
inline constexpr int kHeaderHeight = 34;
inline constexpr int kContainerHeight = 440;
inline constexpr int kPageHeight = 279;
inline constexpr int kGuideWidth = 320;

inline const QColor kHintColour = QColor::fromRgbF(0.17255f, 0.63922f, 0.88235f, 1.0f);

inline void setTextColour(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    w->setPalette(palette);
}

inline void setOpacity(QWidget* w, double alpha) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

}  // namespace firstlaunch
