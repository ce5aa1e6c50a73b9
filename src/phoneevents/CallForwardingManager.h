// The entry through which a call's audio would run on the desktop. This desktop has no call
// audio engine: starting one fails and nothing else happens; the fields are never set.
//
// Threads: main thread; the shared instance is made once.
#pragma once

#include <QByteArray>
#include <QString>

class CallForwardingManager {
public:
    using EventHandler = void (*)(int event, void* context);

    static CallForwardingManager& sharedInstance();
    CallForwardingManager()
        : CallForwardingManager(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")) {}
    // Neither address is kept: there is no engine to give them to.
    CallForwardingManager(const QString& /*sinkIP*/, const QString& /*remoteIP*/) {}
    CallForwardingManager(const CallForwardingManager&) = delete;
    CallForwardingManager& operator=(const CallForwardingManager&) = delete;

    // -1: no engine.
    int StartAudioEngineWithCodecSinkIPRemoteIP(int /*codec*/, const QString& /*sinkIP*/,
                                                const QString& /*remoteIP*/) {
        return -1;
    }
    void StopAudioEngineWithChannel(int /*channel*/) {}
    int getLastError() const { return lastError_; }
    void initTorvaneVoiceEngine() {}
    void MakeRandomKey(QByteArray& /*key*/) {}

    EventHandler eventHandler() const { return eventHandler_; }
    void setEventHandler(EventHandler h) { eventHandler_ = h; }
    const QByteArray& srtpKey() const { return srtpKey_; }
    void setSrtpKey(const QByteArray& key) { srtpKey_ = key; }
    int callChanel() const { return callChanel_; }
    void setCallChanel(int c) { callChanel_ = c; }
    int _state() const { return state_; }
    void set_state(int s) { state_ = s; }
    bool isInited() const { return isInited_; }
    void setIsInited(bool v) { isInited_ = v; }
    const QString& _sinkIP() const { return sinkIP_; }
    void set_sinkIP(const QString& ip) { sinkIP_ = ip; }
    const QString& _remoteIP() const { return remoteIP_; }
    void set_remoteIP(const QString& ip) { remoteIP_ = ip; }

private:
    EventHandler eventHandler_ = nullptr;
    QByteArray srtpKey_;
    int callChanel_ = 0;
    int state_ = 0;
    int lastError_ = 0;
    bool isInited_ = false;
    QString sinkIP_;
    QString remoteIP_;
};
