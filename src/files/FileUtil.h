// Turns the user's selection (a drop, a dashboard drop, a paste request from the phone) into the
// items that may be sent, and formats sizes and remaining times for the progress popups.
//
// A selection is a list of absolute local paths. The expanded list starts with a marker entry (the
// folder that holds the selection with `kParentFolderMarker` appended: the transfer's root) and
// carries each empty folder as one entry with `kEmptyFolderMarker` appended. At most 1000 items
// go in one transfer; zero-length and unreadable files are never sent and are counted instead.
// Hidden items (the dot rule) are passed over when selected directly, and sent when they sit
// inside a selected folder. Inside a folder, symbolic links are neither followed nor sent, so
// nothing outside the selected tree goes out.
//
// Threads: the main thread; the two counters are process-wide and unguarded.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class FileUtil {
public:
    static constexpr int kMaxItems = 1000;
    static inline const QString kParentFolderMarker = QStringLiteral("loom|wire_parent_folder");
    static inline const QString kEmptyFolderMarker = QStringLiteral("loom|wire");

    // "0 byte", "%i bytes", then KB, MB and GB with two decimals (thresholds at 1023).
    static QString stringFromByteCount(double bytes);
    // The localised remaining time; empty for -1 (not yet known).
    static QString remainTimeText(double seconds);
    // The files among the paths (folders and hidden items left out); none when more than 1000.
    static std::optional<QStringList> fileURLsFilteringDirectoryFromURLs(const QStringList& paths);
    // The expanded item list with its markers; none when it grows past 1001 entries.
    static std::optional<QStringList> listAllItemsFromURLs(const QStringList& paths);
    static bool isContainingDirectory(const QStringList& paths);
    // Files left out as unreadable (zero length, no read permission) by the last expansion.
    static int getCorruptedFileCount();

    // Whether the item is hidden by the dot rule.
    static bool isHidden(const QString& path);
};
