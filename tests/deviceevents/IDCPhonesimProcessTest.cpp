// The channel against `phonesim idc` as a separate process, driven through its
// standard input and read from its standard output.
#include <gtest/gtest.h>

#include <QProcess>

#include "IDCFakes.h"

namespace {

class PhonesimIdcProcess {
public:
    explicit PhonesimIdcProcess(const QStringList& arguments) {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            buffer_ += process_.readAllStandardOutput();
            qsizetype end;
            while ((end = buffer_.indexOf('\n')) >= 0) {
                lines_ << QString::fromUtf8(buffer_.left(end));
                buffer_.remove(0, end + 1);
            }
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PHONESIM_PATH, QStringList{"idc", "--port", "0"} + arguments);
    }
    ~PhonesimIdcProcess() {
        process_.write("quit\n");
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    QString waitForLine(const QString& prefix) {
        QString found;
        waitFor([&] {
            for (const QString& l : lines_) {
                if (l.startsWith(prefix)) {
                    found = l;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    void command(const QByteArray& line) { process_.write(line + "\n"); }

private:
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

}  // namespace

TEST(IDCPhonesimProcess, KeysOutAndClipboardInAcrossProcesses) {
    ensureTestApp();
    const QByteArray key(32, '\x22');
    PhonesimIdcProcess phone({"--session-key", QString::fromLatin1(key.toHex())});
    const int port = phone.waitForLine("LISTENING ").mid(10).toInt();
    ASSERT_GT(port, 0);

    ChannelServices s;
    s.main.authComplete = true;
    CryptoppUtil crypto;
    crypto.setSessionKeyForTesting(key);
    auto record = std::make_shared<FakeRecord>();
    record->forwards.insert(7246, port);
    IDCCommunicatorConfig config;
    config.listenPort = 0;
    auto channel = MTOperator::create<IDCCommunicator>(record, s.services(), config, &crypto);
    RecordingParent parent;
    channel->setParentOperator(&parent);
    channel->start();
    ASSERT_TRUE(waitFor([&] {
        return parent.starts == 1 && channel->keyboardQueue()->state() == MTOperator::Started;
    }));
    EXPECT_FALSE(phone.waitForLine("RECV encrypted 1 ").isEmpty()) << "the connect request, encrypted";

    channel->sendKeyDown(30);
    EXPECT_TRUE(phone.waitForLine("RECV encrypted").contains("LOOMWIRE_CONN"));
    EXPECT_FALSE(phone.waitForLine("RECV encrypted 2 02 0 PC_KEY KEY_DOWN EVENT 30").isEmpty());

    phone.command("send EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT from the phone");
    ASSERT_TRUE(waitFor([&] { return s.effects.list.contains("clipboard from the phone"); }));
    channel->stop();
}
