#include "settings/SettingTitleView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSet>

#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ShortCutRecorderStore.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "widgets/MTButton.h"

SettingTitleView::SettingTitleView(QWidget* parent) : QWidget(parent), lableText_(new QLabel(this)) {
    lableText_->setGeometry(20, 5, 324, 20);
    QFont font = lableText_->font();
    font.setPointSize(13);
    font.setBold(true);
    lableText_->setFont(font);
    QPalette palette = lableText_->palette();
    palette.setColor(QPalette::WindowText, QColor(148, 148, 148));
    lableText_->setPalette(palette);
    setMinimumHeight(30);
}

void SettingTitleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(237, 237, 237));
    setToolTip(lableText_->text());
}

QString settingstext::text(const char* key) {
    return localized(QString::fromLatin1(key));
}

void settingstext::setTitle(MTTrackingButton* button, const QString& title) {
    button->setText(title);
    if (button->cell()) {
        button->cell()->setTitle(title);
    }
    button->update();
}

QString settingstext::format(QString format, const QStringList& objects) {
    qsizetype from = 0;
    for (const QString& object : objects) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0) {
            break;
        }
        format.replace(at, 2, object);
        from = at + object.size();
    }
    return format;
}

bool settingskeys::forwardKey(QKeyEvent* event, bool down, QObject* sender, const Settings& settings) {
    // A key whose press was the desktop's keeps its release too: the phone never sees a release
    // without its press (the release may come after the modifier went up).
    static QSet<int> claimed;
    if (!down && claimed.remove(event->key())) {
        return false;
    }
    if (ShortCutRecorderStore::isRegisteredQtShortCut(event->key(), event->modifiers(), settings)) {
        if (down) {
            claimed.insert(event->key());
        }
        return false;
    }
    const int modifiers = int(event->modifiers() &
                              (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    PTLKeyEvent key{event->key(), event->nativeScanCode(), event->nativeVirtualKey(), modifiers,
                    event->isAutoRepeat()};
    NotificationCenter::defaultCenter().post(
        down ? QStringLiteral("PTL_SEND_KEY_DOWN") : QStringLiteral("PTL_SEND_KEY_UP"), std::any(sender),
        {{down ? QStringLiteral("KeyDownScanCode") : QStringLiteral("KeyUpScanCode"),
          QVariant::fromValue(key)}});
    return true;
}

void settingsfade::fadeIn(QWidget* window) {
    window->setWindowOpacity(0.0);
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(400);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void settingsfade::fadeOut(QWidget* window, std::function<void()> done) {
    if (!window) {
        done();
        return;
    }
    // The rest of the close runs when the animation ends, so the event loop (and the sockets it
    // serves) keeps running during the fade.
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(200);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QAbstractAnimation::finished, window, [done = std::move(done)] { done(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
