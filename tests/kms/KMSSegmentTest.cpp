// The segment sender and receivers (512-byte pieces; exact, over- and underflow) and the
// data-common JSON family (registry, reading, writing, what reaches the log).
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "kms/KMSCommunicator.h"
#include "kms/KMSDataCommonMessage.h"
#include "kms/MTBufferSender.h"
#include "support/TestSupport.h"

namespace {

struct Pieces : MTBufferSenderDelegate {
    QList<int> sizes;
    int finishes = 0;
    void bufferSenderShouldSendData(MTBufferSender*, const QByteArray& piece) override {
        sizes.append(piece.size());
    }
    void bufferSenderDidFinish(MTBufferSender*) override { ++finishes; }
};

struct Outcomes : MTBufferReceiverDelegate {
    QStringList seen;
    QByteArray bytesAtOutcome;
    void bufferReceiverFinsihed(MTBufferReceiver* r) override {
        seen.append("finished");
        bytesAtOutcome = static_cast<MTInMemoryBufferReceiver*>(r)->receivingData();
    }
    void bufferReceiverOverflowed(MTBufferReceiver* r) override {
        seen.append("overflow");
        bytesAtOutcome = static_cast<MTInMemoryBufferReceiver*>(r)->receivingData();
    }
    void bufferReceiverUnderflowed(MTBufferReceiver*) override { seen.append("underflow"); }
};

}  // namespace

TEST(MTInMemoryBufferSender, CutsTheBufferInto512BytePiecesOnePerCall) {
    ensureTestApp();
    const struct {
        int length;
        QList<int> pieces;
    } cases[] = {{0, {}}, {1, {1}}, {512, {512}}, {513, {512, 1}}, {1025, {512, 512, 1}}};
    for (const auto& c : cases) {
        Pieces delegate;
        auto sender = MTOperator::create<MTInMemoryBufferSender>(QByteArray(c.length, 'x'));
        sender->setDelegate(&delegate);
        sender->start();
        // The first piece follows the start on its own, without a write.
        ASSERT_TRUE(waitFor([&] { return !delegate.sizes.isEmpty() || delegate.finishes > 0; })) << c.length;
        while (delegate.finishes == 0) {
            sender->canSendMoreData();
        }
        EXPECT_EQ(delegate.sizes, c.pieces) << c.length;
        EXPECT_EQ(delegate.finishes, 1);
        sender->canSendMoreData();  // after the finish: reported again
        EXPECT_EQ(delegate.finishes, 2);
    }
}

TEST(MTInMemoryBufferReceiver, ReportsExactOverAndUnderflowOnceAndIgnoresWhatFollows) {
    ensureTestApp();
    const struct {
        quint64 length;
        QList<QByteArray> pieces;
        QStringList outcome;
        QByteArray kept;
    } cases[] = {
        {10, {"abcd", "efghij"}, {"finished"}, "abcdefghij"},
        {10, {"abcd", "efghijk"}, {"overflow"}, "abcd"},
        {10, {"abcd"}, {"underflow"}, ""},
        {0, {}, {"underflow"}, ""},
        {512, {QByteArray(512, 'p'), "late"}, {"finished"}, QByteArray(512, 'p')},
    };
    for (const auto& c : cases) {
        Outcomes delegate;
        auto receiver = MTOperator::create<MTInMemoryBufferReceiver>(c.length);
        receiver->setDelegate(&delegate);
        // Pieces that arrive before the start has gone through the loop are kept.
        receiver->start();
        for (const auto& piece : c.pieces) {
            receiver->receiveDataSegment(piece);
        }
        receiver->receiveFinished();
        EXPECT_EQ(delegate.seen, c.outcome) << c.length;
        EXPECT_EQ(delegate.bytesAtOutcome, c.kept) << c.length;
        EXPECT_EQ(receiver->state(), MTOperator::Stopped);
    }
}

TEST(KMSDataCommonMessage, WritesTheKeyboardAndFileMessagesAsTheirObjects) {
    KMSKeyboardStateMessage keys;
    keys.setValue("capsLock", true);
    keys.setValue("scrollLock", false);
    keys.setValue("numLock", false);
    EXPECT_EQ(
        QJsonDocument::fromJson(keys.jsonData()).object().toVariantMap(),
        (QVariantMap{{"TYPE", "NOTI"},
                     {"MSG", "KeyboardState"},
                     {"PARAM", QVariantMap{{"CapsLock", true}, {"ScrollLock", false}, {"NumLock", false}}}}));
    KMSDragDropFileTransferNotificationMessage drag;
    drag.setValue("transferId", 4);
    drag.setResult(false);
    EXPECT_EQ(QJsonDocument::fromJson(drag.jsonData()).object().toVariantMap(),
              (QVariantMap{{"TYPE", "NOTI"}, {"MSG", "DragDropFileTransfer"}, {"RESULT", false}}));
}

TEST(KMSDataCommonMessage, ReadsReceivedObjectsIntoTheirRegisteredOrGenericClass) {
    auto changed = std::dynamic_pointer_cast<KMSDisplayChangedNotificationMessage>(
        KMSDataCommonMessage::messageWithDictionary(
            {{"TYPE", "NOTI"},
             {"MSG", "DisplayChanged"},
             {"PARAM",
              QVariantMap{{"Display",
                           QVariantMap{{"Resolution", QVariantMap{{"Width", 1080}, {"Height", 2280}}}}}}}}));
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->width(), 1080);
    EXPECT_EQ(changed->height(), 2280);

    auto terminal = std::dynamic_pointer_cast<KMSTerminalInfoResponseMessage>(
        KMSDataCommonMessage::messageWithDictionary({{"TYPE", "RESP"},
                                                     {"MSG", "TerminalInfo"},
                                                     {"RESULT", false},
                                                     {"REASON", QVariantMap{{"Code", 5}}}}));
    ASSERT_NE(terminal, nullptr);
    EXPECT_FALSE(terminal->result());
    ASSERT_NE(terminal->error(), nullptr);
    EXPECT_EQ(terminal->error()->code(), 5);

    EXPECT_EQ(
        KMSDataCommonMessage::messageWithDictionary({{"TYPE", "NOTI"}, {"MSG", "Nothing"}})->className(),
        "KMSDataCommonNotificationMessage");
    EXPECT_EQ(KMSDataCommonMessage::messageWithDictionary({{"TYPE", "X"}, {"MSG", "Y"}})->className(),
              "KMSDataCommonMessage");
    EXPECT_EQ(KMSDataCommonMessage::classForMessageName("FeatureList", "RESP").className,
              "KMSFeatureListResponseMessage");
    EXPECT_EQ(KMSDataCommonMessage::classForMessageName("FeatureList", "REQ").className,
              "KMSFeatureListRequestMessage");
    // A required key missing: the mapping refuses it (the channel drops such a message).
    EXPECT_THROW(KMSDataCommonMessage::messageWithDictionary({{"TYPE", "NOTI"}, {"MSG", "MouseSpeed"}}),
                 DictionaryCompanionException);
}

TEST(KMSDataCommonMessage, TheFolderFeatureIsAnExactMatch) {
    for (const auto& [word, expected] :
         {std::pair{"KMS_FT_SUPPORTED", true}, std::pair{"kms_ft_supported", false}}) {
        auto features = std::dynamic_pointer_cast<KMSFeatureListResponseMessage>(
            KMSDataCommonMessage::messageWithDictionary(
                {{"TYPE", "RESP"},
                 {"MSG", "FeatureList"},
                 {"RESULT", true},
                 {"PARAM", QVariantMap{{"Version", "1"}, {"Feature", QVariantList{word}}}}}));
        ASSERT_NE(features, nullptr);
        EXPECT_EQ(KMSCommunicator::isSupportTransferFolderKMS(*features), expected) << word;
    }
}

TEST(KMSDataCommonMessage, TheLogTextNamesTheMessageButHoldsNoneOfItsParameters) {
    auto terminal = KMSDataCommonMessage::messageWithDictionary(
        {{"TYPE", "RESP"},
         {"MSG", "TerminalInfo"},
         {"RESULT", true},
         {"PARAM", QVariantMap{{"IMEI", "356938035643809"}, {"IMSI", "310150123456789"}}}});
    const QString text = terminal->description();
    EXPECT_TRUE(text.contains("TerminalInfo"));
    EXPECT_FALSE(text.contains("356938035643809"));
    EXPECT_FALSE(text.contains("310150123456789"));
}
