// Where files the phone shares may land.
// Names come from the phone: each "/"-separated component must be a plain name (not empty, not
// "." or "..", no control characters), a name never starts with "/", and every path built from
// one stays under the destination folder. Folders are created one component at a time without
// following symbolic links. (Which addresses of the phone may be opened: foundation/PhoneUrl.h.)
//
// Threads: any (no shared state).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "screenshare/PTLServices.h"

class PTLSharePaths {
public:
    // The name marking an empty folder.
    static inline const QString kEmptyFolderMarker = QStringLiteral("loom|wire");

    static bool isSafeComponent(const QString& component);
    // A relative "/"-separated name whose every component is safe.
    static bool isSafeRelativeName(const QString& name);
    // `path` is `destination` itself or lies inside it (no "." or ".." tricks).
    static bool isUnder(const QString& destination, const QString& path);
    // An existing folder that the user may write into.
    static bool isUsableDestination(const QString& destination);

    struct Plan {
        QList<PTLSharedFile> files;  // names rewritten relative to the destination, from "/"
        QStringList folders;         // absolute folders to create, in order of discovery
    };
    // The folder download plan for `files` into `destination`: a one-component name is taken
    // unchanged; a name "F/rest" lands under the first free "F", "F (1)", "F (2)", ... of the
    // destination; an empty-folder marker only creates its folder. Nothing when a name is
    // unsafe. `exists` answers whether something is at a path (the file system by default).
    static std::optional<Plan> prepareForDownloadFolderAtDestination(
        const QList<PTLSharedFile>& files, const QString& destination,
        const std::function<bool(const QString&)>& exists = {});
    // Creates `folder` (under `destination`) and the folders above it, refusing to pass through a
    // symbolic link. True when the folder exists afterwards.
    static bool createFolderUnder(const QString& destination, const QString& folder);
};
