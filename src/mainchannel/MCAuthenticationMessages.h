// The pairing messages: three request/answer steps of TYPE "AUTH" named
// "SEQ1", "SEQ2" and "SEQ3". The desktop's requests take their "MSG" per
// instance, so only the phone's answers are ever chosen for received data.
#pragma once

#include "mainchannel/MCMessage.h"

class MCAuthenticationRequestMessageFirstSEQ : public MCAuthenticationMessage {
    MC_MESSAGE_CLASS(MCAuthenticationRequestMessageFirstSEQ, MCMessageTypeAuth, QString())
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class MCAuthenticationResponseMessageFirstSEQ : public MCAuthenticationMessage {
    MC_MESSAGE_CLASS(MCAuthenticationResponseMessageFirstSEQ, MCMessageTypeAuth, QStringLiteral("SEQ1"))
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QString hPubKey() const { return stringValue("hPubKey"); }
    QString uID() const { return stringValue("uID"); }
    bool show() const { return boolValue("show"); }
    QString deviceName() const { return stringValue("deviceName"); }
};

class MCAuthenticationRequestMessageSecondSEQ : public MCAuthenticationMessage {
    MC_MESSAGE_CLASS(MCAuthenticationRequestMessageSecondSEQ, MCMessageTypeAuth, QString())
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class MCAuthenticationResponseMessageSecondSEQ : public MCAuthenticationMessage {
    MC_MESSAGE_CLASS(MCAuthenticationResponseMessageSecondSEQ, MCMessageTypeAuth, QStringLiteral("SEQ2"))
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QString devicePubKey() const { return stringValue("devicePubKey"); }
    QString deviceHMAC() const { return stringValue("deviceHMAC"); }
};

class MCThirdAuthenticationMessageRequest : public MCAuthenticationMessage {
    MC_MESSAGE_CLASS(MCThirdAuthenticationMessageRequest, MCMessageTypeAuth, QString())
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class MCThirdAuthenResponse : public MCAuthenticationMessage {
    MC_MESSAGE_CLASS(MCThirdAuthenResponse, MCMessageTypeAuth, QStringLiteral("SEQ3"))
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    qint64 isVerify() const { return integerValue("isVerify"); }
};
