// Known answers for the main channel's crypto: every value CryptoppUtil
// computes is recomputed here from fixed keys with OpenSSL (the simulated
// phone's independent implementation) and must match byte for byte.
#include "mainchannel/CryptoppUtil.h"

#include <gtest/gtest.h>

#include "phonesim/mainchannel/PhoneMainChannelCrypto.h"

namespace {

namespace pc = phonesim::phonecrypto;

const QByteArray kMacPrivate = QByteArray::fromHex(
    "00f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0102030405060708090a0b0c0d0e0f1011121314"
    "15161718191a1b1c1d1e1f202122");
const QByteArray kPhonePrivate = QByteArray::fromHex(
    "01a0b1c2d3e4f5061728394a5b6c7d8e9f00ffeeddccbbaa99887766554433221100123456789abcdef0fedcba98765432100112"
    "233445566778899aabbccddeeff0");
const QString kMacAddress = "AA:BB:CC:DD:EE:FF";
const QString kPhoneMacAddress = "11:22:33:44:55:66";

class CryptoppUtilKnownAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kMacPrivate.size(), 66);
        ASSERT_EQ(kPhonePrivate.size(), 66);
        phone = pc::keyPairFromPrivate(kPhonePrivate);
        ASSERT_EQ(phone.publicKey.size(), 133);
        phonePubText = pc::publicKeyText(phone.publicKey);
        phoneUid = pc::macIdentifier(kPhoneMacAddress);

        util.initValueMyDomain();
        macUid = util.getHashOfMacFromSink(kMacAddress);
        macPubText = util.generatePublicKeyFromPrivateKey(kMacPrivate);
        util.setUidFromDevice(phoneUid);
        util.setPubKeyFromDevice(phonePubText);
        secret = pc::agree(kPhonePrivate, macPubText);
        ASSERT_EQ(secret.size(), 66);
    }

    CryptoppUtil util;
    phonesim::PhoneKeyPair phone;
    QString phonePubText, phoneUid, macUid, macPubText;
    QByteArray secret;
};

TEST_F(CryptoppUtilKnownAnswers, PublicKeyTextAndIdentifiers) {
    EXPECT_EQ(macPubText, pc::publicKeyText(pc::keyPairFromPrivate(kMacPrivate).publicKey));
    ASSERT_EQ(macPubText.size(), 183);
    EXPECT_EQ(macPubText[72], '\n');
    EXPECT_EQ(macPubText[145], '\n');
    EXPECT_EQ(macPubText[182], '\n');
    EXPECT_EQ(macPubText.count('\n'), 3);

    EXPECT_EQ(macUid, pc::macIdentifier(kMacAddress));
    EXPECT_EQ(macUid.size(), 28);
    EXPECT_TRUE(macUid.endsWith("=") && !macUid.endsWith("=="));
    EXPECT_EQ(util.myUid(), macUid);
    // Hashed exactly as given: case matters.
    EXPECT_NE(CryptoppUtil::generateHashFromMacAddress(kMacAddress.toLower()), macUid);

    EXPECT_EQ(CryptoppUtil::generateBase64StringFromData(QByteArray(20, 'x')).size(), 28);
    EXPECT_EQ(CryptoppUtil::generateBase64StringFromData({}), "");
    for (int n = 0; n < 8; ++n) {
        const QByteArray bytes = QByteArray::fromHex("00ff10e7c3a1b2").left(n);
        EXPECT_EQ(CryptoppUtil::base64StringFromData(bytes), QString::fromLatin1(bytes.toBase64()));
    }

    CryptoppUtil other;
    other.initValueMyDomain();
    EXPECT_NE(other.generatePublicKey(), other.generatePublicKey());
}

TEST_F(CryptoppUtilKnownAnswers, AgreementProofsSessionKeyAndPassKey) {
    struct Form {
        const char* name;
        QString text;
    };
    QString crlf = phonePubText;
    crlf.replace("\n", "\r\n");
    QString oneLine = phonePubText;
    oneLine.remove('\n');
    for (const auto& form : {Form{"LF", phonePubText}, Form{"CR LF", crlf}, Form{"one line", oneLine}}) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(util.GenerateSharedSecret(form.text), QString::fromLatin1(secret.toHex().toUpper()));
    }
    EXPECT_EQ(util.sharedSecret(), secret);

    // Each side puts the other side's key and identifier first.
    const QString macProof = pc::proof(secret, phonePubText, macPubText, phoneUid, macUid);
    const QString phoneProof = pc::proof(secret, macPubText, phonePubText, macUid, phoneUid);
    EXPECT_EQ(util.generateHMACValue(), macProof);
    EXPECT_EQ(macProof.size(), 44);
    EXPECT_NE(macProof, phoneProof);
    EXPECT_TRUE(util.verificationHMAC(phoneProof));

    const QByteArray phoneMac = pc::base64DecodeLenient(phoneProof.toLatin1());
    QByteArray flipped = phoneMac;
    flipped[5] = char(flipped[5] ^ 1);
    for (const QByteArray& wrong : {phoneMac.left(31), phoneMac + 'x', flipped}) {
        EXPECT_FALSE(util.verificationHMAC(QString::fromLatin1(wrong.toBase64())));
    }
    EXPECT_FALSE(util.verificationHMAC(macProof));

    util.GenerateSessionKey();
    EXPECT_TRUE(util.isSessionKeyReady());
    EXPECT_EQ(util.sessionKey(), pc::sessionKey(secret, macUid, phoneUid));
    const QString passKey = util.GeneratePassKey();
    EXPECT_EQ(passKey, pc::passKey(secret, macUid, phoneUid));
    EXPECT_EQ(util.GeneratePassKey(), passKey);
    EXPECT_EQ(passKey.size(), 6);
}

TEST_F(CryptoppUtilKnownAnswers, UnusablePhoneKeysFailTheProof) {
    const QByteArray point = pc::base64DecodeLenient(phonePubText.toLatin1());
    QByteArray offCurve = point;
    offCurve[100] = char(offCurve[100] ^ 0x55);
    for (const QByteArray& bad : {point.left(132), offCurve, QByteArray()}) {
        util.GenerateSharedSecret(phonePubText);  // a good secret first: it must not survive
        EXPECT_TRUE(util.GenerateSharedSecret(QString::fromLatin1(bad.toBase64())).isEmpty());
        EXPECT_TRUE(util.sharedSecret().isEmpty());
        EXPECT_FALSE(util.verificationHMAC(pc::proof(secret, macPubText, phonePubText, macUid, phoneUid)));
    }
}

TEST(CryptoppUtilPassKey, DigitsAreFilledOnTheRight) {
    const std::vector<std::pair<quint32, const char*>> cases = {
        {0, "000000"},      {7, "700000"},       {12, "120000"},       {12345, "123450"},
        {123456, "123456"}, {1234567, "123456"}, {16777215, "167772"},
    };
    for (const auto& [n, digits] : cases) {
        EXPECT_EQ(CryptoppUtil::passKeyDigits(n), digits) << n;
    }
}

class CryptoppUtilPayloads : public ::testing::Test {
protected:
    void SetUp() override { util.setSessionKeyForTesting(key); }
    const QByteArray key =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    CryptoppUtil util;
};

TEST_F(CryptoppUtilPayloads, EncryptionMatchesOpenSsl) {
    EXPECT_EQ(CryptoppUtil::initialisationVector(), pc::iv());
    const std::vector<std::pair<QByteArray, int>> cases = {
        {QByteArray(), 16},
        {QByteArray(15, 'a'), 16},
        {QByteArray(16, 'b'), 32},
        {QByteArray(1000, 'c'), 1008},
        {QByteArray("{\"TYPE\":\"REQ\",\"MSG\":\"TerminalInfo\"}"), 48},
    };
    for (const auto& [plain, length] : cases) {
        SCOPED_TRACE(plain.size());
        const auto ours = util.AESEncrypitWithData(plain);
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(ours->size(), length);
        EXPECT_EQ(*ours, *pc::aesEncrypt(key, plain));
        EXPECT_EQ(util.AESEncrypitWithData(plain), ours);  // fixed IV: same ciphertext
        EXPECT_EQ(util.AESDecryptWithData(*pc::aesEncrypt(key, plain)), QString::fromUtf8(plain));
    }
    const auto idc = util.AESEncryptWithDataInIDCMode({});
    ASSERT_TRUE(idc);
    EXPECT_EQ(idc->size(), 24);
    EXPECT_TRUE(idc->endsWith("=="));
    QByteArray broken = *util.AESEncryptWithDataInIDCMode("hello world, long enough for two lines");
    broken.insert(10, "\r\n");
    EXPECT_EQ(util.AESDecryptWithDataInIDCMode(broken), QString("hello world, long enough for two lines"));
}

TEST_F(CryptoppUtilPayloads, DecryptionTexts) {
    struct Case {
        const char* name;
        QByteArray plain;
        QString text;
    };
    const std::vector<Case> cases = {
        {"not UTF-8",
         QByteArray("A\xFF\xFE"
                    "B#"),
         "A (icon) B (icon) "},
        {"UTF-8 outside ASCII", QString::fromUtf8("Grüße 日本").toUtf8(), QString::fromUtf8("Grüße 日本")},
        {"NUL cuts the text", QByteArray("abc\0def", 7), "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util.AESDecryptWithData(*pc::aesEncrypt(key, c.plain)), c.text);
    }
}

TEST_F(CryptoppUtilPayloads, FailuresAreNeverPartialSuccess) {
    const QByteArray good = *pc::aesEncrypt(key, QByteArray(40, 'z'));
    QByteArray badPadding = good;
    badPadding[badPadding.size() - 1] = char(badPadding[badPadding.size() - 1] ^ 0x5A);
    for (const QByteArray& bad :
         {good.left(good.size() - 1), badPadding, QByteArray(16, '\0'), QByteArray()}) {
        EXPECT_FALSE(util.AESDecryptWithData(bad).has_value());
    }
    CryptoppUtil noKey;
    EXPECT_FALSE(noKey.AESEncrypitWithData("x").has_value());
    EXPECT_FALSE(noKey.AESEncryptWithDataInIDCMode("x").has_value());
    EXPECT_FALSE(util.AESDecryptWithDataInIDCMode("\xFF\xFE").has_value());
}

TEST(CryptoppUtilCoders, HexAndIconHelpers) {
    EXPECT_EQ(CryptoppUtil::hex2byteWithConstCharAndInt("0aFf7B", 6), QByteArray::fromHex("0aff7b"));
    EXPECT_EQ(CryptoppUtil::processNotUTF8String("a\x80z\xff"), QByteArray("a#z#"));
    EXPECT_EQ(CryptoppUtil::replaceAllBlankSpaceWithIcon("###a#"), " (icon) a (icon) ");
    EXPECT_EQ(CryptoppUtil::replaceAllBlankSpaceWithIcon("#"), " (icon) ");
}

}  // namespace
