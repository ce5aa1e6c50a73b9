// The one list of main-channel message classes. Lookups call
// registerMainChannelMessages(), so every class is linked in and registered
// before the first received message is matched.
#include <mutex>

#include "mainchannel/MCAuthenticationMessages.h"
#include "mainchannel/MCConnectionMessages.h"
#include "mainchannel/MCPhoneEventMessages.h"

void registerMainChannelMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Connection and modes.
        MCMessage::registerMessageClass<MCTerminalInfoRequestMessage>();
        MCMessage::registerMessageClass<MCTerminalInfoResponseMessage>();
        MCMessage::registerMessageClass<MCCheckConnectRequestMessage>();
        MCMessage::registerMessageClass<MCCheckConnectResponseMessage>();
        MCMessage::registerMessageClass<MCChangePTLStateRequestMessage>();
        MCMessage::registerMessageClass<MCChangePTLStateResponseMessage>();
        MCMessage::registerMessageClass<MCChangeKMSStateRequestMessage>();
        MCMessage::registerMessageClass<MCChangeKMSStateResponseMessage>();
        MCMessage::registerMessageClass<MCSetPTLModeRequestMessage>();
        MCMessage::registerMessageClass<MCSetPTLModeResponseMessage>();
        MCMessage::registerMessageClass<MCFinishAppRequestMessage>();
        MCMessage::registerMessageClass<MCFinishAppByDeviceNotiMessage>();
        MCMessage::registerMessageClass<MCCloseWindowMessage>();
        MCMessage::registerMessageClass<MCDisplayChangedNotificationMessage>();
        MCMessage::registerMessageClass<MCEnableMobileHotspotResponse>();
        MCMessage::registerMessageClass<MCInstanceHotspotStatus>();
        MCMessage::registerMessageClass<MCShowBatteryRespone>();
        // Phone events (MCMidLaunchAppRequestMessage is not registered).
        MCMessage::registerMessageClass<MCLauchAppRequestMessage>();
        MCMessage::registerMessageClass<MCListAppRequestMessage>();
        MCMessage::registerMessageClass<MCListAppNotificationMessage>();
        MCMessage::registerMessageClass<MCListNotificationMessage>();
        MCMessage::registerMessageClass<MCNotificationChangedMessage>();
        MCMessage::registerMessageClass<MCMessageClipboardData>();
        MCMessage::registerMessageClass<MCQuickInputMessage>();
        MCMessage::registerMessageClass<MCFileTranferIDNotification>();
        MCMessage::registerMessageClass<MCCallForwardMessage>();
        MCMessage::registerMessageClass<MCCallStateMessage>();
        MCMessage::registerMessageClass<MCMusicMsgFromSrc>();
        MCMessage::registerMessageClass<MCMusicMsgFromSink>();
        MCMessage::registerMessageClass<VideoStreamingEnable>();
        MCMessage::registerMessageClass<MCVideoDashboardRequest>();
        MCMessage::registerMessageClass<MCVideoDashboardShareMessage>();
        MCMessage::registerMessageClass<MCRemoveVideoNotiMessage>();
        MCMessage::registerMessageClass<MCVideoInfoMessage>();
        MCMessage::registerMessageClass<MCUrlInfoMessage>();
        MCMessage::registerMessageClass<MCAudioPathChangeMessage>();
        // Pairing.
        MCMessage::registerMessageClass<MCAuthenticationRequestMessageFirstSEQ>();
        MCMessage::registerMessageClass<MCAuthenticationResponseMessageFirstSEQ>();
        MCMessage::registerMessageClass<MCAuthenticationRequestMessageSecondSEQ>();
        MCMessage::registerMessageClass<MCAuthenticationResponseMessageSecondSEQ>();
        MCMessage::registerMessageClass<MCThirdAuthenticationMessageRequest>();
        MCMessage::registerMessageClass<MCThirdAuthenResponse>();
    });
}
