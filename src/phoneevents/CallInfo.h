// One phone call as the desktop knows it. Nothing fills these fields yet: the phone's call
// messages carry no caller, so readers see an empty caller and no hand-over support. The
// numeric fields have no fixed meaning on this side; they only travel with the record.
#pragma once

#include <QString>

struct CallInfo {
    qint32 lastEventType = 0;
    qint32 callState = 0;
    qint32 codec = 0;
    QString codecName;
    qint32 callType = 0;
    QString callTypeName;
    QString incomingCallNumber;
    QString incomingCallerName;
    QString callerImageUrl;
    bool callForwardFeatureOn = false;
    // The call can be moved from the phone to the desktop.
    bool supportCallForward = false;
};
