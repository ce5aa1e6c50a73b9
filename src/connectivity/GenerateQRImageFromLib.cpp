#include "connectivity/GenerateQRImageFromLib.h"

#include <qrencode.h>

#include <memory>

#include "foundation/VynDeskLogger.h"

QImage GenerateQRImageFromLib::generateImageFromString(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 7,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0 || code->width > kImageSide) {
        VYN_LOG("QR code could not be made for a text of %d bytes", int(bytes.size()));
        return {};
    }
    const int modules = code->width;
    const int scale = kImageSide / modules;
    const int before = (kImageSide - modules * scale) / 2;
    QImage image(kImageSide, kImageSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int my = 0; my < modules; ++my) {
        for (int mx = 0; mx < modules; ++mx) {
            if (!(code->data[my * modules + mx] & 1)) {
                continue;
            }
            for (int y = 0; y < scale; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(before + my * scale + y));
                for (int x = 0; x < scale; ++x) {
                    line[before + mx * scale + x] = black;
                }
            }
        }
    }
    return image;
}
