// The names of the stream's notifications on the application's notification centre.
#pragma once

#include <QString>

#include "foundation/NotificationCenter.h"

namespace StreamNotificationName {
inline const QString StartRTSP_Req = QStringLiteral("StartRTSP_Req");
inline const QString StopRTSP_Req = QStringLiteral("StopRTSP_Req");
inline const QString StartRTSP_Rsp = QStringLiteral("StartRTSP_Rsp");
inline const QString StopRTSP_Rsp = QStringLiteral("StopRTSP_Rsp");
inline const QString Status_Notification = QStringLiteral("Status_Notification");
inline const QString UIBC_Status = QStringLiteral("UIBC_Status");
inline const QString RTCP_Ind = QStringLiteral("RTCP_Ind");
inline const QString notifyOpenMenuBar = QStringLiteral("notifyOpenMenuBar");
inline const QString SendRTSP_TEARDOWN_Req = QStringLiteral("SendRTSP_TEARDOWN_Req");
inline const QString SendRTSP_PLAY_Req = QStringLiteral("SendRTSP_PLAY_Req");
inline const QString SendRTSP_PAUSE_Req = QStringLiteral("SendRTSP_PAUSE_Req");
inline const QString SendRTSP_TEARDOWN_Rsp = QStringLiteral("SendRTSP_TEARDOWN_Rsp");
inline const QString SendRTSP_PLAY_Rsp = QStringLiteral("SendRTSP_PLAY_Rsp");
inline const QString SendRTSP_PAUSE_Rsp = QStringLiteral("SendRTSP_PAUSE_Rsp");
inline const QString STOP_NEWPTL_VIDEO_CHANNEL = QStringLiteral("STOP_NEWPTL_VIDEO_CHANNEL");
}  // namespace StreamNotificationName
