#include "mainchannel/MCAuthenticationMessages.h"

using namespace MCPrototypes;

DictionaryCompanionPrototypes MCAuthenticationRequestMessageFirstSEQ::parametersDictionaryPrototypes() const {
    return {str("MAC", "macAddress"), str("Name", "deviceName"), str("Device", "deviceType"),
            str("Type", "connectType")};
}

DictionaryCompanionPrototypes MCAuthenticationResponseMessageFirstSEQ::parametersDictionaryPrototypes()
    const {
    return {str("HPubKey", "hPubKey"), str("UID", "uID"), num("Show", "show").makeOptional(),
            str("Device", "deviceType").makeOptional(), str("Name", "deviceName").makeOptional()};
}

DictionaryCompanionPrototypes MCAuthenticationRequestMessageSecondSEQ::parametersDictionaryPrototypes()
    const {
    return {str("PubKey", "pubKey")};
}

DictionaryCompanionPrototypes MCAuthenticationResponseMessageSecondSEQ::parametersDictionaryPrototypes()
    const {
    return {str("PubKey", "devicePubKey"), str("HMAC", "deviceHMAC")};
}

DictionaryCompanionPrototypes MCThirdAuthenticationMessageRequest::parametersDictionaryPrototypes() const {
    return {str("HMAC", "hMAC"), str("Verify", "verify")};
}

DictionaryCompanionPrototypes MCThirdAuthenResponse::parametersDictionaryPrototypes() const {
    return {num("Verified", "isVerify")};
}
