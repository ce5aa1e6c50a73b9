// A program that cannot find the crypto module (this test is built without the run path that
// leads to it) still runs, and fails every secure step rather than pretending: no key pair is
// made, no secret agreed, no session key set, every payload cipher and the Wi-Fi messages'
// AES answer nothing (never the plaintext or an empty success), the hotspot's credentials do not
// decrypt, an update answer's signature never verifies even when it is right, and the log says
// why, once. What needs no module (the identifiers hashed from MAC addresses, the payload IV)
// still works.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/LiveUpdateCheck.h"
#include "connectivity/InstanceHotspotManager.h"
#include "connectivity/WLanMessage.h"
#include "foundation/CryptoModule.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/CryptoppUtil.h"
#include "phonesim/mainchannel/PhoneMainChannelCrypto.h"

namespace {

namespace pc = phonesim::phonecrypto;

QByteArray logText() {
    QFile log(VynDeskLogger::logFilePath());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// An update answer signed with a fresh Ed25519 key, and that key's public half.
struct SignedAnswer {
    LiveUpdateAnswer answer;
    QByteArray publicKey;
    SignedAnswer() {
        answer.resultMessage = QStringLiteral("ok");
        answer.version = QStringLiteral("9.9.9");
        answer.downloadUrl = QStringLiteral("https://example.invalid/p.deb");
        answer.sha256 = QCryptographicHash::hash("package", QCryptographicHash::Sha256);
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
        size_t length = 32;
        publicKey.resize(32);
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        const QByteArray message = LiveUpdateCheck::signedMessage(answer);
        answer.signature.resize(64);
        length = 64;
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(answer.signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    }
};

// One test, so one process: the module is looked for once per process, and the log line says so.
TEST(CryptoModuleMissing, EverySecureStepFailsAndTheLogSaysWhyOnce) {
    // A log folder of this test's own: the tests share one, and a run starting in the same second
    // would begin the same file anew. Set before anything logs (the log's path is made once).
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));

    // Identifiers and the IV are hashes the program computes itself.
    EXPECT_EQ(CryptoppUtil::generateHashFromMacAddress(QStringLiteral("AA:BB:CC:DD:EE:FF")),
              pc::macIdentifier(QStringLiteral("AA:BB:CC:DD:EE:FF")));
    EXPECT_EQ(CryptoppUtil::initialisationVector(), pc::iv());

    CryptoppUtil util;
    util.initValueMyDomain();
    EXPECT_EQ(util.generatePublicKey(), QString());
    EXPECT_EQ(util.myPubKey(), QString());
    QByteArray phonePrivate(66, '\x11');
    phonePrivate[0] = 0;  // below the group order
    const phonesim::PhoneKeyPair phone = pc::keyPairFromPrivate(phonePrivate);
    EXPECT_EQ(util.GenerateSharedSecret(pc::publicKeyText(phone.publicKey)), QString());
    EXPECT_FALSE(util.verificationHMAC(QStringLiteral("AAAA")));
    util.GenerateSessionKey();
    EXPECT_FALSE(util.isSessionKeyReady());
    util.setSessionKeyForTesting(QByteArray(32, '\x42'));
    EXPECT_FALSE(util.isSessionKeyReady());
    EXPECT_EQ(util.AESEncrypitWithData("payload"), std::nullopt);
    EXPECT_EQ(util.AESDecryptWithData(QByteArray(16, '\x01')), std::nullopt);
    EXPECT_EQ(util.AESEncryptWithDataInIDCMode("payload"), std::nullopt);
    EXPECT_EQ(util.AESDecryptWithDataInIDCMode("AAAAAAAAAAAAAAAAAAAAAA=="), std::nullopt);

    EXPECT_EQ(wlanEncrypt("announcement", "0123456789abcdef"), std::nullopt);
    EXPECT_EQ(wlanDecrypt(QByteArray(16, '\x01'), "0123456789abcdef"), std::nullopt);
    EXPECT_EQ(InstanceHotspotManager::decryptStringWithKey(QStringLiteral("AAAAAAAAAAA="), "12345678"),
              std::nullopt);

    const SignedAnswer offer;
    EXPECT_FALSE(LiveUpdateCheck::hasValidSignature(offer.answer, offer.publicKey));

    EXPECT_FALSE(CryptoModule::module().isLoaded());
    EXPECT_FALSE(CryptoModule::module().loadError().isEmpty());
    const QByteArray log = logText();
    EXPECT_EQ(log.count("crypto module libtv_crypto.so cannot be loaded"), 1) << log.constData();
}

}  // namespace
