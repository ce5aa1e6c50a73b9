#include "phoneevents/SExceptionReportingController.h"

#include <QLabel>

#include "phoneevents/PhoneEventsText.h"
#include "widgets/MTButton.h"

SExceptionReportingController::SExceptionReportingController(int type, QWidget* parent)
    : SNotificationPopupController(parent) {
    setObjectName(QStringLiteral("ExceptionReportingWindow"));
    cancelButton()->hide();
    setExceptionType(type);
}

QString SExceptionReportingController::textForType(int type) {
    switch (type) {
        case UnsupportedAudioCodec:
            return PhoneEventsText::tlk(QStringLiteral("TLK_UNSUPPORTED_AUDIO_CODEC"));
        case AudioOutputNotFound:
            return PhoneEventsText::tlk(QStringLiteral("TLK_AUDIO_OUTPUT_NOT_FOUND"));
        default:
            return {};
    }
}

void SExceptionReportingController::setExceptionType(int type) {
    type_ = type;
    if (type == UnsupportedAudioCodec || type == AudioOutputNotFound) {
        notifyLabel()->setText(textForType(type));
    }
}
