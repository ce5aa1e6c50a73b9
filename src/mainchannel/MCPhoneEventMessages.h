// Main-channel messages that carry what happens on the phone and what the desktop
// asks of it outside the connection's own life: notifications, apps,
// clipboard, quick input, file-transfer ids, calls, music and video.
// Multi-field texts join their fields with "/&%".
#pragma once

#include "mainchannel/MCMessage.h"

inline const QString MCFieldSeparator = QStringLiteral("/&%");

class MCLauchAppRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCLauchAppRequestMessage, MCMessageTypeRequest,
                     QStringLiteral("DEVICE_LAUNCH_APP_EVENT"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    // A reply text may sit inside.
    QSet<QString> secretKeys() const override { return {"NotiInfo"}; }
    // The kind-99 removal of one dashboard notification: "99/&%package/&%id".
    static std::shared_ptr<MCLauchAppRequestMessage> initWithNotifyAndType(const QString& packageName,
                                                                           const QString& notificationId,
                                                                           int kind);
    QString notiInfo() const { return stringValue("NotiInfo"); }
    void setNotiInfo(const QString& text) { setValue("NotiInfo", text); }
};

class MCMidLaunchAppRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCMidLaunchAppRequestMessage, MCMessageTypeNoti,
                     QStringLiteral("DEVICE_LAUNCH_APP_EVENT"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class MCListAppRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCListAppRequestMessage, MCMessageTypeRequest,
                     QStringLiteral("DEVICE_NOTIFICATION_REQUEST_EVENT"))
    QVariant plainParameter() const override { return QStringLiteral("true"); }
};

class MCListAppNotificationMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCListAppNotificationMessage, MCMessageTypeNoti,
                     QStringLiteral("DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT"))
    // Reads only "PARAM"; the instance keeps its class "TYPE" and "MSG".
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QString notiInfo() const { return stringValue("notiInfo"); }
    qint64 typeMsg() const { return integerValue("typeMsg"); }
    QString appName() const { return stringValue("appName"); }
    QString packageName() const { return stringValue("packageName"); }
    QString activityName() const { return stringValue("activityName"); }
    QString iconApp() const { return stringValue("iconApp"); }
    QString infoApp() const { return stringValue("infoApp"); }
};

class MCListNotificationMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCListNotificationMessage, MCMessageTypeNoti,
                     QStringLiteral("DEVICE_NOTIFICATION_EVENT"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QString notiInfo() const { return stringValue("notiInfo"); }
};

class MCNotificationChangedMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCNotificationChangedMessage, MCMessageTypeNoti,
                     QStringLiteral("DEVICE_NOTIFICATION_CHANGED_EVENT"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QString notiInfo() const { return stringValue("notiInfo"); }
};

// What a clipboard message carries: the phone's report that it supports clipboard sharing, or
// content of one kind. The mode chooses the parameter rules the message is read and written with.
enum MCClipboardMode : int {
    MCClipboardModeCapability = 0,
    MCClipboardModeText = 1,
    MCClipboardModeImage = 2,
    MCClipboardModeHTML = 3,
    MCClipboardModeFiles = 4,
};

class MCMessageClipboardData : public MCMessage {
    MC_MESSAGE_CLASS(MCMessageClipboardData, MCMessageTypeNoti, QStringLiteral("Clipboard"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QSet<QString> secretKeys() const override { return {"ClipboardData", "ClipboardUrl"}; }

    // Set by the sender before writing; a received message takes it from the keys it carries.
    int clipboardMode() const { return mode_; }
    void setClipboardMode(int mode) { mode_ = mode; }

    QString clipBoardType() const { return stringValue("clipBoardType"); }
    QString clipBoardData() const { return stringValue("clipBoardData"); }
    QString clipboardResult() const { return stringValue("clipboardResult"); }
    QStringList sURL() const { return value("sURL").toStringList(); }
    bool isSupportedClipboard() const { return boolValue("isSupportedClipboard"); }

private:
    int mode_ = MCClipboardModeCapability;
};

class MCQuickInputMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCQuickInputMessage, MCMessageTypeNoti, QStringLiteral("QuickInput"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QSet<QString> secretKeys() const override { return {"Contents"}; }
};

class MCFileTranferIDNotification : public MCMessage {
    MC_MESSAGE_CLASS(MCFileTranferIDNotification, MCMessageTypeNoti, QStringLiteral("DRAGDROP"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    qint64 getFileTransferNotiID() const { return integerValue("DragDropID"); }
};

class MCCallForwardMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCCallForwardMessage, MCMessageTypeRequest, QStringLiteral("CallForward"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    // The message text typed for a call.
    QSet<QString> secretKeys() const override { return {"Message"}; }
};

class MCCallStateMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCCallStateMessage, MCMessageTypeRequest, QStringLiteral("CallState"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QString callState() const { return stringValue("callState"); }
};

class MCMusicMsgFromSrc : public MCMessage {
    MC_MESSAGE_CLASS(MCMusicMsgFromSrc, MCMessageTypeNoti, QStringLiteral("MusicMsgFromSrc"))
    // Reads only "PARAM", with "MusicParamInfo" an object for "LoomWireMusicData" and a number otherwise.
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    static DictionaryCompanionPrototypes parametersDictionaryPrototypesAndClass(const PropertyClass& cls);
    QString musicSubMsg() const { return stringValue("musicSubMsg"); }
    QVariant musicParamInfo() const { return value("musicParamInfo"); }
};

class MCMusicMsgFromSink : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCMusicMsgFromSink, MCMessageTypeRequest, QStringLiteral("MusicMsgFromSink"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class VideoStreamingEnable : public MCMessage {
    MC_MESSAGE_CLASS(VideoStreamingEnable, MCMessageTypeNoti, QStringLiteral("VideoStreamingEnable"))
    QVariant plainParameter() const override { return value("isEnablePlayVideo"); }
    void setIsEnablePlayVideo(const QVariant& v) { setValue("isEnablePlayVideo", v); }
};

class MCVideoDashboardRequest : public MCMessage {
    MC_MESSAGE_CLASS(MCVideoDashboardRequest, MCMessageTypeNoti, QStringLiteral("VideoDashboardRequest"))
};

class MCVideoDashboardShareMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCVideoDashboardShareMessage, MCMessageTypeNoti, QStringLiteral("VideoDashboardShare"))
};

class MCRemoveVideoNotiMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCRemoveVideoNotiMessage, MCMessageTypeNoti, QStringLiteral("VideoNotiRemove"))
};

class MCVideoInfoMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCVideoInfoMessage, MCMessageTypeNoti, QStringLiteral("VideoInfo"))
};

class MCUrlInfoMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCUrlInfoMessage, MCMessageTypeNoti, QStringLiteral("UrlInfo"))
    QVariant plainParameter() const override { return value("urlString"); }
};

class MCAudioPathChangeMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCAudioPathChangeMessage, MCMessageTypeRequest, QStringLiteral("AudioPathChange"))
    QVariant plainParameter() const override { return value("isChangePath"); }
    void setIsChangePath(bool v) { setValue("isChangePath", v); }
};
