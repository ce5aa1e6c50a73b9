#include "deviceevents/IDCInputMessages.h"

IDC_DEFINE_CLASS(IDCKeyDownMessage, "PC_KEY", "KEY_DOWN", "EVENT")
IDC_DEFINE_CLASS(IDCKeyUpMessage, "PC_KEY", "KEY_UP", "EVENT")
IDC_DEFINE_CLASS(IDCMouseEventMessage, "PC_KEY", "MOUSE_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCLockKeyStateMessage, "PC_KEY", "LOCK_KEY_STATE", "EVENT")
IDC_DEFINE_CLASS(IDCShowSIPMessage, "SIP", "SHOW_SIP", "EVENT")
IDC_DEFINE_CLASS(IDCHideSIPMessage, "SIP", "HIDE_SIP", "EVENT")
IDC_DEFINE_CLASS(IDCKeyValueMessage, "SIP", "KEY_VALUE", "EVENT")
IDC_DEFINE_CLASS(IDCMouseSyncMessage, "MOUSE_CONTROL", "MOUSE_ICON_CHANGE", "EVENT")

void IDCMouseEventMessage::buildParameter() {
    const auto wire = idcValueForName(kIDCWheelTypes, mouseEventType);
    parameter = idcJoinFields({wire ? QString::number(*wire) : QString(""), QString::number(xPosition),
                               QString::number(yPosition)});
}

void IDCMouseEventMessage::parseParameter() {
    const QStringList p = parameterPieces();
    mouseEventType = p.size() > 0 ? idcNameForValue(kIDCWheelTypes, p.at(0).toInt()) : QString();
    xPosition = p.size() > 1 ? p.at(1).toInt() : 0;
    yPosition = p.size() > 2 ? p.at(2).toInt() : 0;
}
