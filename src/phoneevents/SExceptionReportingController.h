// The music panel's audio-error popup: a modal notice whose text follows its type (0 the track's
// audio cannot be decoded, 1 there is no audio to play); other types show no text of their own.
//
// Threads: main thread.
#pragma once

#include "widgets/ConfirmationPopups.h"

class SExceptionReportingController : public SNotificationPopupController {
    Q_OBJECT
public:
    enum Type { UnsupportedAudioCodec = 0, AudioOutputNotFound = 1 };

    explicit SExceptionReportingController(int type, QWidget* parent = nullptr);

    int exceptionType() const { return type_; }
    void setExceptionType(int type);
    // The text of a type ("" for types without one).
    static QString textForType(int type);

private:
    int type_ = UnsupportedAudioCodec;
};
