// A debugging aid: replays an offline packet capture file and prints every packet's length
// and bytes. Nothing in the application creates it.
#pragma once

#include <QString>
#include <cstdio>

class MTPcapReplayer {
public:
    explicit MTPcapReplayer(QString pcapFile) : _pcapFile(std::move(pcapFile)) {}

    // Prints each packet until the file ends; logs and returns at once when the file cannot be
    // opened as a capture.
    void startReplaying(std::FILE* out = stdout);

private:
    QString _pcapFile;
};
