#include "app/LoomWireCaptureSaver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <climits>

#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

namespace LoomWireCapture {

QString captureDateText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

QString captureFilePath(const QString& folder, const QDateTime& when,
                        const std::function<bool(const QString&)>& exists) {
    const auto taken = exists ? exists : [](const QString& path) { return QFile::exists(path); };
    const QString date = captureDateText(when);
    QString path = QStringLiteral("%1/Loomwire_capture_%2.png").arg(folder, date);
    for (int number = 1; taken(path); ++number) {
        if (number == INT_MAX) {
            VYN_LOG("> Could not determine file name for save captured image");
            return {};
        }
        path = QStringLiteral("%1/Loomwire_capture_%2(%3).png").arg(folder, date).arg(number);
    }
    return path;
}

QString saveCapturedImage(const QImage& image, const QString& folder, const QDateTime& when) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QDir().mkpath(folder);
    const QString path = captureFilePath(folder, when);
    bool saved = false;
    if (!path.isEmpty()) {
        QSaveFile file(path);
        saved = !png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size() &&
                file.commit();
        if (saved) {
            VYN_LOG("> Saved Captured Image to %s", qPrintable(path));
        } else {
            VYN_LOG("Fail : Error save the captured image!!!");
        }
    }
    NotificationCenter::defaultCenter().post(ScreenCaptureEnd);
    return saved ? path : QString();
}

}  // namespace LoomWireCapture

LoomWireCaptureSaver::LoomWireCaptureSaver(Settings& settings, std::function<QImage(const std::any&)> imageOf)
    : settings_(settings) {
    observers_.add(LoomWireCapture::CaptureSCR_Rsp, [this, imageOf](const Notification& note) {
        saveCapturedImage(imageOf ? imageOf(note.object) : QImage());
    });
}

void LoomWireCaptureSaver::saveCapturedImage(const QImage& image) {
    if (image.isNull()) {
        VYN_LOG("ERROR There is no image data ===================================");
        return;
    }
    LoomWireCapture::saveCapturedImage(
        image, settings_.value(QStringLiteral("PreferenceSettingsCapturedImagePath")).toString());
}
