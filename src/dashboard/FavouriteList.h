// The dashboard's favourite tiles as plain rules over a list of entries, with no pixels: which
// records go in, which places are fixed, where a dragged tile lands, which tile is hidden, what
// the tile menu may do, whether the grid grows a row, and the picker's count. The per-phone
// store keeps the list as JSON (icons as PNG) under the phone's serial number.
//
// An entry is a map with "name", "icon" (QImage or PNG bytes), "tag" (0 phone mirroring, 1 add,
// 2 phone app, 5 file browser; absent reads 0), "PACKAGENAME", "TYPE", "IDENTIFIER" and, in the
// phone's app list only, "ON".
//
// Threads: main thread (the store reads and writes Settings, which any thread may use).
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class Settings;

namespace FavouriteList {
inline constexpr int kMaxTiles = 15;
// The tile hidden from kMaxTiles entries on: the grid shows two rows of seven.
inline constexpr int kHiddenTileIndex = 14;
// More entries than one row of seven makes the grid two rows high.
inline constexpr int kOneRow = 7;
inline constexpr int kRowHeight = 45;

inline const QString kName = QStringLiteral("name");
inline const QString kIcon = QStringLiteral("icon");
inline const QString kTag = QStringLiteral("tag");
inline const QString kPackage = QStringLiteral("PACKAGENAME");
inline const QString kType = QStringLiteral("TYPE");
inline const QString kIdentifier = QStringLiteral("IDENTIFIER");
inline const QString kOn = QStringLiteral("ON");
inline const QString kPhoneMirroring = QStringLiteral("Phone Mirroring");
inline const QString kFileTransferor = QStringLiteral("File_Transferor");
inline const QString kAdd = QStringLiteral("Add");

int tagOf(const QVariantMap& entry);

// Inserts each record not yet "ON" before the last tile while fewer than 15 tiles exist.
// Answers whether the list was considered at all (false when it was already full).
bool addFavoriteApps(QVariantList& icons, const QVariantList& records);

// Places 0-2 and the last one hold the fixed tiles: not dragged, not dropped onto, no menu.
bool isFixedIndex(int index, int count);
bool canDragIndex(int index, int count, bool allowEdit);
// Moves the entry at `from` to the drop place `target` (grid insertion index). Refused (false,
// list unchanged) outside the movable range or for a stale `from`.
bool acceptDrop(QVariantList& icons, int from, int target);

// The tile kept hidden for this many entries, or -1.
int hiddenTileIndex(int count);

enum class GridChange { None, Expand, Collapse };
GridChange gridChange(int count, bool isExpanded);

struct MenuState {
    bool show = false;  // the menu pops up at all
    bool deleteEnabled = false;
    bool reorderEnabled = false;
};
MenuState menuState(int index, int count, bool allowEdit, bool isLoaded, bool pickerVisible);

// Removes the entry of the tile menu; a stale or fixed-place index changes nothing.
bool deleteAt(QVariantList& icons, int index);
// Removes the first entry named `name`; nothing for no name, "Phone Mirroring" or "Add".
bool deleteByName(QVariantList& icons, const QString& name);

// The picker: free places, the add button, the title ("%@    %d/%d").
int itemsLimit(int favouriteCount);
bool addEnabled(int itemsLimit, int selected);
QString pickerTitle(const QString& addFavourites, int selected, int itemsLimit);

// The phone's apps the picker offers: those equal to no current favourite.
QVariantList pickerApps(const QVariantList& phoneApps, const QVariantList& favourites);
}  // namespace FavouriteList

// The per-phone favourite list in the user defaults.
class FavouriteStore {
public:
    explicit FavouriteStore(Settings& settings) : settings_(settings) {}

    // The one key a phone's list lives under; the application core reads with the same key.
    static QString keyForSerialNumber(const QString& serialNumber);

    // Stores nothing without a serial number or for an empty list, so an empty dashboard never
    // overwrites a stored list. Answers whether it stored.
    bool store(const QString& serialNumber, const QVariantList& icons);
    std::optional<QVariantList> load(const QString& serialNumber) const;

    // JSON text of a list (icons as base64 PNG, or the name of a skin image) and back;
    // unreadable text gives nullopt.
    static QByteArray encode(const QVariantList& icons);
    static std::optional<QVariantList> decode(const QByteArray& json);

private:
    Settings& settings_;
};
