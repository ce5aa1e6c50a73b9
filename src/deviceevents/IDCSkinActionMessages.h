// Skin actions (main command "SKIN_ACT", type "EVENT"): drag and drop between
// the desktop and the phone, the clipboard request, the phone's file browser and
// transfer history, the page request, and the phone's drag and download counts.
#pragma once

#include "deviceevents/IDCMessage.h"

#define IDC_EMPTY_SKIN_ACTION(Name)                                 \
    class Name : public IDCMessage {                                \
        IDC_MESSAGE_CLASS(Name, IDCMessage)                         \
    protected:                                                      \
        void buildParameter() override { parameter = QString(""); } \
    };

IDC_EMPTY_SKIN_ACTION(IDCDragDropMessage)
IDC_EMPTY_SKIN_ACTION(IDCDragEnterMessage)
IDC_EMPTY_SKIN_ACTION(IDCDragPullMessage)
IDC_EMPTY_SKIN_ACTION(IDCDragCountMessage)
IDC_EMPTY_SKIN_ACTION(IDCOpenLoomWireFileBrowser)
IDC_EMPTY_SKIN_ACTION(IDCOpenFieTransferHistoryMessage)

// Received: the number of items dragged, or "null" (the parameter as it stands).
class IDCDragStartMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDragStartMessage, IDCMessage)
protected:
    void buildParameter() override { parameter = QString(""); }
};

// Received: the number of files the phone is about to offer.
class IDCDefaultFileTransferCountMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDefaultFileTransferCountMessage, IDCMessage)
    QString fileCount;

protected:
    void parseParameter() override { fileCount = parameterText(); }
};

class IDCClipboardRequest : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCClipboardRequest, IDCMessage)
protected:
    void buildParameter() override { parameter = QStringLiteral("1"); }
};

class IDCShareUrlMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCShareUrlMessage, IDCMessage)
    QString info;

protected:
    void buildParameter() override { parameter = info.isNull() ? QString("") : info; }
    void parseParameter() override { info = parameterPieces().value(0); }
};
