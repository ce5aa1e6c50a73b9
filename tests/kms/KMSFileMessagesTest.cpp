// The data-common file messages as the computer writes them, as golden JSON (keys sorted), and the
// file record's mapping: the file record's properties under the channel's keys, "fullPath" only
// when set, and what a received list turns into.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "kms/KMSDataCommonMessage.h"

namespace {

std::string json(const QVariantMap& map) {
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).toStdString();
}

std::shared_ptr<KMSFileInfo> info(const QString& name, qint64 size, const QString& parent = {},
                                  const QString& full = {}) {
    auto i = std::make_shared<KMSFileInfo>();
    i->setFileName(name);
    i->setFileSize(size);
    if (!parent.isNull()) {
        i->setParentFolder(parent);
    }
    if (!full.isEmpty()) {
        i->setFullPath(full);
    }
    return i;
}

}  // namespace

TEST(KMSFileMessages, WrittenAsGoldenJson) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<KMSDataCommonMessage>()> make;
        const char* golden;
    } cases[] = {
        {"send_file_notification",
         [] {
             auto m = std::make_shared<KMSTypeFileTransferMessage>();
             m->setSender("DashBoard");
             return m;
         },
         R"({"MSG":"SEND_FILE_NOTIFICATION","PARAM":{"Sender":"DashBoard"},"TYPE":"NOTI"})"},
        {"init_request_with_records",
         [] {
             auto m = std::make_shared<KMSInitFileTransferRequestMessage>();
             m->setValue("transferId", 1);
             m->setValue("DragDropID", -3);
             m->setValue("fileOperation", 2);
             m->setValue("pcErrorCode", 0);
             m->setFileInfos({info("a.txt", 5, QString(), "/home/u/a.txt"), info("d/", 0, "/home/u/")});
             return m;
         },
         R"({"MSG":"InitFileTransfer","PARAM":{"DragDropID":-3,"FileInfo":[{"Name":"a.txt","Size":5,)"
         R"("fullPath":"/home/u/a.txt"},{"Name":"d/","ParentFolder":"/home/u/","Size":0}],"FileOperation":2,)"
         R"("FileTransferErrorCodeFromPC":0,"TransferID":1},"TYPE":"REQ"})"},
        {"send_me_next_file",
         [] {
             auto m = std::make_shared<KMSsendMeNextFileNotificationMessage>();
             m->setValue("transferId", 7);
             m->setValue("fileName", "b.jpg");
             return m;
         },
         R"({"MSG":"SendMeNextFile","PARAM":{"Name":"b.jpg","TransferID":7},"TYPE":"NOTI"})"},
        {"canceled_one",
         [] {
             auto m = std::make_shared<KMSCanceledOneFileNotificationMessage>();
             m->setValue("transferId", 7);
             m->setValue("fileName", "b.jpg");
             return m;
         },
         R"({"MSG":"CanceledNextFile","PARAM":{"Name":"b.jpg","TransferID":7},"TYPE":"NOTI"})"},
        {"canceled_all",
         [] {
             auto m = std::make_shared<KMSCanceledAllFilesNotificationMessage>();
             m->setValue("transferId", 7);
             return m;
         },
         R"({"MSG":"CanceledAllFiles","PARAM":{"TransferID":7},"TYPE":"NOTI"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json(c.make()->dictionary()), c.golden) << c.name;
    }
}

TEST(KMSFileMessages, TheRecordMapsTheFileRecordUnderTheChannelsKeys) {
    auto record = info("x", 3, "", "/p/x");
    EXPECT_EQ(json(record->dictionaryWithDefaultPrototypes()),
              R"({"Name":"x","ParentFolder":"","Size":3,"fullPath":"/p/x"})");
    // The same properties as the shared record, which keeps its own key names.
    TLFile& shared = *record;
    EXPECT_EQ(shared.fileName(), QString("x"));
    EXPECT_EQ(json(shared.TLFile::dictionaryWithPrototypes(shared.TLFile::dictionaryPrototypes())),
              R"({"fileName":"x","fileSize":3,"fullPath":"/p/x","parentFolder":""})");

    KMSFileInfo read;
    read.setPropertiesWithDictionary(QVariantMap{{"Name", "sub/y.bin"}, {"Size", 10}});
    EXPECT_EQ(read.fileName(), QString("sub/y.bin"));
    EXPECT_EQ(read.fileSize(), 10);
    EXPECT_FALSE(read.hasValue("fullPath"));
}
