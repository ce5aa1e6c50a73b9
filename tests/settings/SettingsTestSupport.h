// Clicks for the offscreen settings tests: the kit's image buttons act only for a pointer that
// entered them, as a real one does on its way to the click.
#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QWidget>

namespace settingstest {

inline void clickButton(QWidget* button) {
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    QEnterEvent enter(at, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &enter);
    QTest::mouseClick(button, Qt::LeftButton, {}, at.toPoint());
}

}  // namespace settingstest
