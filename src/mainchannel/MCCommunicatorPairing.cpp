// The channel's side of pairing: the three authentication exchanges, the pass-key
// confirmation on both sides, and the switch to encrypted payloads once both agree.
#include "mainchannel/MCCommunicator.h"

#include <QTcpSocket>

#include "foundation/VynDeskLogger.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCAuthenticationMessages.h"

QString MCCommunicator::macAddressText() const {
    return systemInfo().macAddressWithIpAddressDelimeter(
        socket_ ? socket_->localAddress().toString() : QString(), ":");
}

void MCCommunicator::postAuthenticationMessage_01() {
    auto message = std::make_shared<MCAuthenticationRequestMessageFirstSEQ>();
    message->setMessageName(QStringLiteral("SEQ1"));
    message->setValue("deviceType", QStringLiteral("PC"));
    message->setValue("deviceName", systemInfo().hostName());
    message->setValue("connectType", connectionInfo_->connectionType() == LoomWireConnectionTypeUSB
                                         ? QStringLiteral("USB")
                                         : QStringLiteral("WIFI"));
    message->setValue("macAddress", crypto_->getHashOfMacFromSink(macAddressText()));
    postMessage(message);
}

void MCCommunicator::processAuthenticationMessage_SEQ01(
    const std::shared_ptr<MCAuthenticationResponseMessageFirstSEQ>& answer) {
    // The phone answered: a reconnect still waiting from an earlier failed attempt is not needed.
    if (reconnectCall_.isPending()) {
        VYN_LOG("Canceling restartMCSocket");
    }
    reconnectCall_.cancel();
    crypto_->setHPubKeyFromDevice(answer->hPubKey());
    crypto_->setUidFromDevice(answer->uID());
    crypto_->setIsShow(answer->show());
    crypto_->setDeviceName(answer->deviceName());
    crypto_->generatePublicKey();
    postAuthenticationMessage_02();
}

void MCCommunicator::postAuthenticationMessage_02() {
    if (services_.connectivity) {
        services_.connectivity->stopSendingAppStart();
    }
    auto message = std::make_shared<MCAuthenticationRequestMessageSecondSEQ>();
    message->setMessageName(QStringLiteral("SEQ2"));
    message->setValue("pubKey", crypto_->myPubKey());
    postMessage(message);
}

void MCCommunicator::processAuthenticationMessage_SEQ02(
    const std::shared_ptr<MCAuthenticationResponseMessageSecondSEQ>& answer) {
    crypto_->setPubKeyFromDevice(answer->devicePubKey());
    crypto_->setHMACFromDevice(answer->deviceHMAC());
    crypto_->GenerateSharedSecret(answer->devicePubKey());
    if (crypto_->verificationHMAC(answer->deviceHMAC())) {
        VYN_LOG("AUTHENTICATION Success!");
        postAuthenticationMessage_03();
    } else {
        VYN_LOG("AUTHENTICATION FAILED!");
        VYN_LOG("AUTHENTICATION going to start from SEQ1 again");
        postAuthenticationMessage_01();
    }
}

void MCCommunicator::postAuthenticationMessage_03() {
    auto message = std::make_shared<MCThirdAuthenticationMessageRequest>();
    message->setMessageName(QStringLiteral("SEQ3"));
    message->setValue("hMAC", crypto_->generateHMACValue());
    message->setValue("verify", QStringLiteral("true"));
    postMessage(message);
    crypto_->GenerateSessionKey();
    if (!isPassKeyConfirmedOnPC()) {
        VYN_LOG("cryptUtil.isShow is false");
        return;
    }
    // The pass key is computed on demand and never logged.
    VYN_LOG("Key ");
    if (services_.mainWindow) {
        services_.mainWindow->showAuthenticationPopUpWithPassKeyAndDeviceName(crypto_->GeneratePassKey(),
                                                                              crypto_->deviceName());
    }
}

bool MCCommunicator::isPassKeyConfirmedOnPC() const {
    // Over USB the phone is in the user's hand and its word decides. Anyone on the same network
    // can answer for a phone, though, so over Wi-Fi (the PIN road included) the user confirms
    // every pairing, whatever the answer to the first step says.
    return crypto_->isShow() || connectionInfo_->connectionType() != LoomWireConnectionTypeUSB;
}

void MCCommunicator::popUpDidClosedWithSenderTag(int tag) {
    VYN_LOG("Button Tag = %d", tag);
    if (tag == 1) {
        VYN_LOG("User Did Click Ok On PC");
        isUserConfirmOnPC_ = true;
        checkConfirmedOnBothSide();
        return;
    }
    VYN_LOG("User Did Click Cancel On PC, should terminate connection");
    isUserConfirmOnPC_ = false;
    if (services_.mainController) {
        services_.mainController->ignoreDeviceAddEvent();
    }
    dropConnectionAfterRefusal();
}

void MCCommunicator::processAuthenticationMessage_SEQ03(
    const std::shared_ptr<MCThirdAuthenResponse>& answer) {
    VYN_LOG("isVerify = %lld", static_cast<long long>(answer->isVerify()));
    isUserConfirmOnMobile_ = answer->isVerify() == 1;
    if (!isUserConfirmOnMobile_) {
        VYN_LOG("User Did Click Cancel on Mobile");
        VYN_LOG("is not varified");
        if (isPassKeyConfirmedOnPC()) {
            VYN_LOG("User Did Select Cancel, will terminate Connection");
        }
        dropConnectionAfterRefusal();
        return;
    }
    if (!isPassKeyConfirmedOnPC()) {
        completePairing();
    } else {
        checkConfirmedOnBothSide();
    }
}

void MCCommunicator::checkConfirmedOnBothSide() {
    VYN_LOG(" isUserConfirmOnMobile = %d isUserConfirmOnPC = %d", int(isUserConfirmOnMobile_),
            int(isUserConfirmOnPC_));
    if (isUserConfirmOnMobile_ && isUserConfirmOnPC_) {
        completePairing();
    }
}

void MCCommunicator::completePairing() {
    if (isAuthenticationComplete_.exchange(true)) {
        return;
    }
    pairingTimeout_.cancel();
    if (services_.mainController) {
        services_.mainController->setIsAuthComplete(true);
    }
    postTerminalInfo();
}
