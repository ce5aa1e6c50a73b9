// The screen-sharing session's downloads from the phone, put together: the file records that the
// device event channel announced, handed to the session, and the set download over HTTP that the
// session runs as its child, reaching the phone through the session's connection record.
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "screenshare/PTLServices.h"

struct IDCFileInfo;
class MCConnectionRecord;
class TLTransferServices;

// The session's record of one announced file.
PTLSharedFile sharedFileOf(const IDCFileInfo& info);

// The set download of `files` into `destination` over HTTP from the phone of `record`; its end
// (with the set's error, if any) is the returned operator's.
std::shared_ptr<PTLFileSetTransfer> makeScreenShareDownload(const QList<PTLSharedFile>& files,
                                                            const QString& destination,
                                                            bool supportSelectionPopup,
                                                            const std::shared_ptr<MCConnectionRecord>& record,
                                                            TLTransferServices* services);
