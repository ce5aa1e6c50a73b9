// The device event channel's registry, filled once in the catalogue's order.
// Where two classes declare the same main and sub command, the one listed first
// is what a received message becomes. The server-listen and screen-capture
// events are only ever sent and are not listed.
#include "deviceevents/IDCDeviceEventMessages.h"
#include "deviceevents/IDCInputMessages.h"
#include "deviceevents/IDCSessionMessages.h"
#include "deviceevents/IDCShareMessages.h"
#include "deviceevents/IDCSkinActionMessages.h"

void registerIDCMessageClasses() {
    for (const IDCClassInfo* info : {
             // connection, alive check, screen-share state and stream control
             &IDCLoomWireConnectMessage::classInfo(),
             &IDCLoomWireDisconnectMessage::classInfo(),
             &IDCDeviceMobileHotspot::classInfo(),
             &IDCAliveCheckMessage::classInfo(),
             &IDCEnableScreenShareMessage::classInfo(),
             &IDCScreenShareEnabledMessage::classInfo(),
             &IDCSinkStateChangeMessage::classInfo(),
             &IDCSrcStateChangeMessage::classInfo(),
             &IDCVynScreenStream::classInfo(),
             &IDCPauseResume::classInfo(),
             &IDCDeviceChangeResolutionMessage::classInfo(),
             &IDCRemoveBlackScreenRequest::classInfo(),
             // input
             &IDCKeyDownMessage::classInfo(),
             &IDCKeyUpMessage::classInfo(),
             &IDCMouseEventMessage::classInfo(),
             &IDCLockKeyStateMessage::classInfo(),
             &IDCShowSIPMessage::classInfo(),
             &IDCHideSIPMessage::classInfo(),
             &IDCKeyValueMessage::classInfo(),
             &IDCMouseSyncMessage::classInfo(),
             // device events
             &IDCDeviceSimpleEventMessage::classInfo(),
             &IDCDeviceAlarmEventMessage::classInfo(),
             &IDCDeviceBatteryEventMessage::classInfo(),
             &IDCDeviceScheduleEventMessage::classInfo(),
             &IDCDeviceNotificationEventMessage::classInfo(),
             &IDCDeviceCallEventMessage::classInfo(),
             &IDCDeviceRejectCallWithMessage::classInfo(),
             &IDCDeviceCallForwardStart::classInfo(),
             &IDCDeviceSMSEventSinkMessage::classInfo(),
             &IDCDeviceSMSEventSourceMessage::classInfo(),
             &IDCDeviceClipboardEventMessage::classInfo(),
             &IDCDeviceMultiWindowEventMessage::classInfo(),
             &IDCDeviceLaunchAppEvent::classInfo(),
             &IDCDeviceRotateEventMessage::classInfo(),
             &IDCDeviceRotateChangedEventMessage::classInfo(),
             &IDCDeviceAutoDragDropMessage::classInfo(),
             &IDCDeviceShowTipForderTransferMessage::classInfo(),
             &IDCShowPermissionOverlay::classInfo(),
             // skin actions
             &IDCDragDropMessage::classInfo(),
             &IDCDragEnterMessage::classInfo(),
             &IDCDragPullMessage::classInfo(),
             &IDCDragStartMessage::classInfo(),
             &IDCDragCountMessage::classInfo(),
             &IDCDefaultFileTransferCountMessage::classInfo(),
             &IDCClipboardRequest::classInfo(),
             &IDCOpenLoomWireFileBrowser::classInfo(),
             &IDCOpenFieTransferHistoryMessage::classInfo(),
             &IDCShareUrlMessage::classInfo(),
             // file and media share
             &IDCMediaShareStartMessage::classInfo(),
             &IDCMediaShareStopMessage::classInfo(),
             &IDCWebContentShareMessage::classInfo(),
             &IDCFileShareStartMessage::classInfo(),
             &IDCFileListShareMessage::classInfo(),
             &IDCFileShareStopMessage::classInfo(),
             &IDCFileShareFinishMessage::classInfo(),
         }) {
        IDCMessage::registerMessageClass(*info);
    }
}
