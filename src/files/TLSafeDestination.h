// The folder that receives files from the phone, and the one gate every name from the phone goes
// through on its way to the disk.
//
// A name from the phone comes as the phone meant it: the message that carried it has removed
// whatever escapes its own format puts on names (percent escapes in an address), so nothing here
// decodes it again, and a "%" in a name is a "%". The name is split at "/"; it is refused when it
// is absolute, empty, or has a component that is empty, "." or "..", or holds a NUL or another
// control character. Every folder is then created and every file opened relative to the
// destination's own descriptor, one component at a time, never through a symbolic link
// (`openat` with `O_NOFOLLOW`), so no name and no link planted in the tree can lead outside it.
// A file is written under a name that says it is partial and takes its final name only once it
// is whole; "replace" puts it over a regular file inside the destination in one rename, so
// the file that was there never goes before the new one is in its place.
//
// Threads: one owner at a time; the calls are plain system calls.
#pragma once

#include <QString>
#include <optional>

namespace TLSafePath {
// The relative path that a name from the phone stands for, or none (the reason in `why`).
std::optional<QString> relativePathFromWireName(const QString& wireName, QString* why = nullptr);
// The last component of a name from the phone, checked the same way.
std::optional<QString> fileNameFromWireName(const QString& wireName, QString* why = nullptr);
// "name(n).ext", or "name(n)" for a name without an extension.
QString numberedName(const QString& fileName, int n);
}  // namespace TLSafePath

class TLSafeDestination {
public:
    static inline const QString kPartialSuffix = QStringLiteral(".part");

    explicit TLSafeDestination(const QString& directory);
    ~TLSafeDestination();
    TLSafeDestination(const TLSafeDestination&) = delete;
    TLSafeDestination& operator=(const TLSafeDestination&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    QString path() const { return path_; }
    QString openError() const { return openError_; }
    // The errno of the failed open (0 when open).
    int openErrno() const { return openErrno_; }
    QString absolutePath(const QString& relative) const;

    // Every path below is relative to the destination and is checked again here.
    // Whether anything (file, folder or link) is at the path.
    bool exists(const QString& relative) const;
    // The first of `relative`, "name(1).ext", "name(2).ext", ... at which nothing is; none when
    // the numbers run out.
    std::optional<QString> freeName(const QString& relative) const;
    // Creates the folders of the path (all of it), leaving existing ones as they are.
    bool makeFolders(const QString& relative, QString* why = nullptr);
    // Creates a new file for writing (never one that exists, never through a link); -1 on failure.
    int createFile(const QString& relative, QString* why = nullptr);
    // Moves a file to a name where nothing is (never over an existing item). Where the file
    // system refuses the no-replace rename (NFS and FUSE mounts answer EINVAL), a hard link under
    // the new name, which fails when the name is taken, and the removal of the old name do it.
    // `nameTaken`: whether it failed only because something is at `to`.
    bool renameNoReplace(const QString& from, const QString& to, QString* why = nullptr,
                         bool* nameTaken = nullptr);
    // Moves a file over the regular file at `to` in one step, so the file that is there stays
    // whole until the new one holds its name; false, with nothing moved, when `to` is anything but
    // a regular file.
    bool replaceRegularFile(const QString& from, const QString& to, QString* why = nullptr);
    // Makes the entries of the folder that holds the path durable (after a rename into it).
    bool syncFolderOf(const QString& relative, QString* why = nullptr);
    // Removes the item at the path when it is a regular file; false otherwise.
    bool removeRegularFile(const QString& relative, QString* why = nullptr);

private:
    // Opens the folder that holds the path's last component (creating the folders on the way when
    // asked); -1 on failure. `leaf` receives the last component.
    int openParent(const QString& relative, bool create, QByteArray* leaf, QString* why) const;

    QString path_;
    QString openError_;
    int openErrno_ = 0;
    int fd_ = -1;
};
