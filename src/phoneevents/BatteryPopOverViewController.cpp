#include "phoneevents/BatteryPopOverViewController.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPixmap>

#include "foundation/Bundle.h"
#include "phoneevents/PhoneEventsText.h"

namespace {

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);  // the phone's name is the phone's text
    return label;
}

void showImage(QLabel* view, const QString& name) {
    if (name.isEmpty()) {
        view->clear();
    } else {
        view->setPixmap(QPixmap::fromImage(Bundle::mainBundleEx().imageNamed(name)));
    }
}

}  // namespace

BatteryPopOverViewController::BatteryPopOverViewController(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags),
      deviceName_(plainLabel(this, "deviceName")),
      pinPercent_(plainLabel(this, "pinPercent")),
      connectionType_(plainLabel(this, "connectionType")),
      fullyTextLabel_(plainLabel(this, "fullyTextLabel")),
      imageViewPercent_(new QWidget(this)),
      batteryIc_(plainLabel(imageViewPercent_, "batteryIc")),
      batteryCharging_(plainLabel(imageViewPercent_, "batteryCharging")) {
    setObjectName(QStringLiteral("batteryPopover"));
    imageViewPercent_->setObjectName(QStringLiteral("imageViewPercent"));
    fullyTextLabel_->setText(PhoneEventsText::tlk(QStringLiteral("TLK_FULLY_CHARGED")));
    fullyTextLabel_->hide();
    auto* gauge = new QHBoxLayout(imageViewPercent_);
    gauge->setContentsMargins(0, 0, 0, 0);
    gauge->addWidget(batteryIc_);
    gauge->addWidget(batteryCharging_);
    // The layout of the popover (points), as its interface places the outlets.
    resize(155 + 60, 80);
    deviceName_->setGeometry(15, 34, 155, 18);
    pinPercent_->setGeometry(15, 9, 80, 18);
    imageViewPercent_->setGeometry(102, 13, 48, 16);
    connectionType_->setGeometry(15, 56, 185, 18);
    fullyTextLabel_->setGeometry(150, 9, 60, 18);
    observers_.add(kBatteryInfo, [this](const Notification& n) { ShowInfo(n.userInfo); });
}

QString BatteryPopOverViewController::batteryImageName(int percent) {
    const QString base = QStringLiteral("bubble_popup_ic_battery");
    if (percent < 0 || percent > 100) {
        return {};
    }
    if (percent == 0) {
        return base + QStringLiteral("01");  // no underscore before the first step
    }
    int step = 8;
    if (percent <= 10) {
        step = 2;
    } else if (percent <= 20) {
        step = 3;
    } else if (percent <= 40) {
        step = 4;
    } else if (percent <= 60) {
        step = 5;
    } else if (percent <= 80) {
        step = 6;
    } else if (percent <= 99) {
        step = 7;
    }
    return base + QStringLiteral("_%1").arg(step, 2, 10, QLatin1Char('0'));
}

void BatteryPopOverViewController::ShowInfo(const QVariantMap& userInfo) {
    deviceName_->setText(userInfo.value(QStringLiteral("DeviceName")).toString());
    // A missing or non-numeric level reads as 0.
    const int percent = userInfo.value(QStringLiteral("Percent")).toString().toInt();
    pinPercent_->setText(PhoneEventsText::tlkFormat(QStringLiteral("TLK_TOOLTIP_BATTERY"),
                                                    {QString::number(percent), QStringLiteral("%")}));
    if (userInfo.value(QStringLiteral("ConnectionType")).toString() == kConnectionTypeUSB) {
        connectionType_->setText(PhoneEventsText::tlk(QStringLiteral("TLK_TOOLTIP_CONNECTION_USB")));
        chargingImage_ = QStringLiteral("bubble_popup_ic_battery_charging");
    } else {
        bool ok = false;
        const int quality = userInfo.value(QStringLiteral("WifiQuality")).toString().toInt(&ok);
        if (ok && quality == 2) {
            connectionType_->setText(
                PhoneEventsText::tlk(QStringLiteral("TLK_TOOLTIP_CONNECTION_QUALITY_BAD")));
        } else if (ok && quality == 1) {
            connectionType_->setText(
                PhoneEventsText::tlk(QStringLiteral("TLK_TOOLTIP_CONNECTION_QUALITY_NORMAL")));
        } else if (ok && quality == 0) {
            connectionType_->setText(
                PhoneEventsText::tlk(QStringLiteral("TLK_TOOLTIP_CONNECTION_QUALITY_GOOD")));
        }
        chargingImage_.clear();
    }
    showImage(batteryCharging_, chargingImage_);
    if (const QString image = batteryImageName(percent); !image.isEmpty()) {
        batteryImage_ = image;
        showImage(batteryIc_, image);
        fullyTextLabel_->setVisible(percent == 100);
        batteryCharging_->setVisible(percent != 100);
    }
    // Layout: the percent text as wide as it needs, the gauge right after it.
    const QFontMetrics metrics(pinPercent_->font());
    const int percentWidth = metrics.horizontalAdvance(pinPercent_->text());
    pinPercent_->resize(percentWidth, pinPercent_->height());
    imageViewPercent_->move(percentWidth + 15 + 8, pinPercent_->y());
    const int nameWidth = QFontMetrics(deviceName_->font()).horizontalAdvance(deviceName_->text());
    if (nameWidth > kNameWidthLimit) {
        pinPercent_->move(15, 9);
        imageViewPercent_->move(102, 13);
        deviceName_->setGeometry(15, 34, nameWidth, deviceName_->height());
        resize(nameWidth + 60, height());
        update();
    }
}
