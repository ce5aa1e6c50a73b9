// Arbitrary bytes as a phone's file set and its file messages, through the set downloader into a
// scratch destination: the records' names and sizes, folder mode, then any order of start, data,
// end, cancel and failure messages and the user's cancel. Nothing may appear outside the
// destination and nothing inside it may be a link.
//
// Input: byte 0 holds the record count (bits 0-1, plus 1) and folder mode (bit 2); each record is
// a size byte (times 16) and a length byte followed by that many name bytes; the rest is messages,
// one op byte each: 0 start, 1 data (a length byte and the bytes), 2 end, 3 the phone's cancel,
// 4 its failure, 5 the user's cancel.
#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kms/KMSFileSetDownloader.h"

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "kms_file_download_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    QByteArray bytes(std::size_t n) {
        n = std::min(n, size_ - at_);
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
        at_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    app();
    QTemporaryDir root;
    const QString dest = root.path() + "/dest";
    QDir().mkpath(dest);
    Reader in(data, size);
    const std::uint8_t head = in.byte();
    const int count = (head & 3) + 1;
    const bool folderMode = head & 4;
    KMSFileInfoList infos;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        auto info = std::make_shared<KMSFileInfo>();
        info->setFileSize(qint64(in.byte()) * 16);
        info->setFileName(QString::fromUtf8(in.bytes(in.byte())));
        infos << info;
        paths << info->fileName();
    }
    auto set = MTOperator::create<KMSFileSetDownloader>(infos, 1);
    set->setDestinationDirectory(dest);
    set->start();
    for (int turns = 0; set->state() == MTOperator::SettingUp && turns < 100; ++turns) {
        QCoreApplication::processEvents();
    }
    while (in.more() && set->state() == MTOperator::Started) {
        switch (in.byte() % 6) {
            case 0:
                set->willStartDownloadNextFile(paths, folderMode);
                break;
            case 1:
                set->didReceiveFileData(in.bytes(in.byte()));
                break;
            case 2:
                set->didFinishDownloadCurrentFile();
                break;
            case 3:
                set->phoneStoppedCurrentFile(false);
                break;
            case 4:
                set->phoneStoppedCurrentFile(true);
                break;
            default:
                set->fileTransferPopupControllerDidCancelByUser();
                break;
        }
        QCoreApplication::processEvents();
    }
    set->stop();
    QCoreApplication::processEvents();
    // Nothing beside the destination, and no link inside it.
    QDirIterator outside(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (outside.hasNext()) {
        check(outside.next() == dest);
    }
    QDirIterator inside(dest, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (inside.hasNext()) {
        const QFileInfo file(inside.next());
        check(!file.isSymLink());
    }
    set.reset();
    return 0;
}
