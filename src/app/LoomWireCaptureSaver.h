// Saves a captured phone screen as PNG into the folder of the setting
// "PreferenceSettingsCapturedImagePath" and announces "ScreenCaptureEnd" afterwards, whether the
// file could be written or not (the device event channel waits for it).
//
// The file name is "Loomwire_capture_<date>.png" with a fixed date-time pattern that holds no
// path separator; a name already taken gets "(1)", "(2)", ... before ".png".
//
// Main thread.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <any>
#include <functional>

#include "foundation/NotificationCenter.h"

class Settings;

namespace LoomWireCapture {
inline const QString ScreenCaptureEnd = QStringLiteral("ScreenCaptureEnd");
inline const QString CaptureSCR_Rsp = QStringLiteral("CaptureSCR_Rsp");

// The date text of a capture name: "yyyy-MM-dd HH.mm.ss".
QString captureDateText(const QDateTime& when);
// The first free path in `folder` for a capture taken at `when`; empty when none is free.
QString captureFilePath(const QString& folder, const QDateTime& when,
                        const std::function<bool(const QString&)>& exists = {});
// Writes the image (atomically) and posts "ScreenCaptureEnd"; the path written or empty.
QString saveCapturedImage(const QImage& image, const QString& folder,
                          const QDateTime& when = QDateTime::currentDateTime());
}  // namespace LoomWireCapture

// The observer of "CaptureSCR_Rsp": `imageOf` reads the picture out of the notification's object
// (the stream's capture record).
class LoomWireCaptureSaver {
public:
    LoomWireCaptureSaver(Settings& settings, std::function<QImage(const std::any&)> imageOf);
    // One capture record's picture; a null image logs and announces nothing.
    void saveCapturedImage(const QImage& image);

private:
    Settings& settings_;
    NotificationObserverSet observers_;
};
