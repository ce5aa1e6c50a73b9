#include "dashboard/FavouriteList.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/Settings.h"

namespace FavouriteList {

int tagOf(const QVariantMap& entry) {
    return entry.value(kTag).toInt();
}

bool addFavoriteApps(QVariantList& icons, const QVariantList& records) {
    if (icons.size() > kMaxTiles - 1) {
        return false;
    }
    for (const QVariant& record : records) {
        if (icons.size() > kMaxTiles - 1) {
            break;
        }
        const QVariantMap entry = record.toMap();
        if (entry.value(kOn).toBool()) {
            continue;
        }
        // Before the add tile, which stays last.
        icons.insert(std::max<qsizetype>(0, icons.size() - 1), entry);
    }
    return true;
}

bool isFixedIndex(int index, int count) {
    return index < 3 || index >= count - 1;
}

bool canDragIndex(int index, int count, bool allowEdit) {
    return allowEdit && !isFixedIndex(index, count);
}

bool acceptDrop(QVariantList& icons, int from, int target) {
    const int count = static_cast<int>(icons.size());
    if (target < 3 || target > count - 1 || from < 0 || from >= count || isFixedIndex(from, count)) {
        return false;
    }
    const QVariant entry = icons.takeAt(from);
    icons.insert(from < target ? target - 1 : target, entry);
    return true;
}

int hiddenTileIndex(int count) {
    return count >= kMaxTiles ? kHiddenTileIndex : -1;
}

GridChange gridChange(int count, bool isExpanded) {
    if (count <= kOneRow && isExpanded) {
        return GridChange::Collapse;
    }
    if (count > kOneRow && !isExpanded) {
        return GridChange::Expand;
    }
    return GridChange::None;
}

MenuState menuState(int index, int count, bool allowEdit, bool isLoaded, bool pickerVisible) {
    MenuState s;
    if (index < 0 || index >= count || isFixedIndex(index, count)) {
        return s;
    }
    s.show = true;
    if (allowEdit || !isLoaded || pickerVisible) {
        return s;
    }
    s.deleteEnabled = true;
    // With only the fixed tiles and one app there is nothing to reorder.
    s.reorderEnabled = count != 4;
    return s;
}

bool deleteAt(QVariantList& icons, int index) {
    if (index < 2 || index >= icons.size() - 1) {
        return false;
    }
    icons.removeAt(index);
    return true;
}

bool deleteByName(QVariantList& icons, const QString& name) {
    if (name.isEmpty() || name == kPhoneMirroring || name == kAdd) {
        return false;
    }
    for (qsizetype i = 0; i < icons.size(); ++i) {
        if (icons[i].toMap().value(kName).toString() == name) {
            icons.removeAt(i);
            return true;
        }
    }
    return false;
}

int itemsLimit(int favouriteCount) {
    return kMaxTiles - favouriteCount;
}

bool addEnabled(int limit, int selected) {
    const int remaining = limit - selected;
    return remaining >= 0 && remaining < limit;
}

QString pickerTitle(const QString& addFavourites, int selected, int limit) {
    return QStringLiteral("%1    %2/%3").arg(addFavourites).arg(selected).arg(limit);
}

namespace {
bool sameApp(const QVariantMap& a, const QVariantMap& b) {
    return a.value(kName) == b.value(kName) && a.value(kPackage) == b.value(kPackage) &&
           a.value(kIdentifier) == b.value(kIdentifier) && a.value(kType) == b.value(kType);
}
}  // namespace

QVariantList pickerApps(const QVariantList& phoneApps, const QVariantList& favourites) {
    QVariantList out;
    for (const QVariant& app : phoneApps) {
        const QVariantMap m = app.toMap();
        const bool taken = std::any_of(favourites.begin(), favourites.end(),
                                       [&](const QVariant& f) { return sameApp(m, f.toMap()); });
        if (!taken) {
            out.push_back(app);
        }
    }
    return out;
}

}  // namespace FavouriteList

namespace {
// The stored form of an icon given as a skin image's name.
const QString kIconNameKey = QStringLiteral("iconName");
}  // namespace

QString FavouriteStore::keyForSerialNumber(const QString& serialNumber) {
    return serialNumber;
}

bool FavouriteStore::store(const QString& serialNumber, const QVariantList& icons) {
    if (serialNumber.isEmpty() || icons.isEmpty()) {
        return false;
    }
    const QString key = keyForSerialNumber(serialNumber);
    settings_.remove(key);
    settings_.setValue(key, encode(icons));
    settings_.synchronize();
    return true;
}

std::optional<QVariantList> FavouriteStore::load(const QString& serialNumber) const {
    if (serialNumber.isEmpty()) {
        return std::nullopt;
    }
    const QVariant stored = settings_.value(keyForSerialNumber(serialNumber));
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return decode(stored.toByteArray());
}

QByteArray FavouriteStore::encode(const QVariantList& icons) {
    QJsonArray array;
    for (const QVariant& v : icons) {
        QVariantMap m = v.toMap();
        const QVariant icon = m.value(FavouriteList::kIcon);
        if (icon.canConvert<QImage>() && !icon.value<QImage>().isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            icon.value<QImage>().save(&buffer, "PNG");
            m[FavouriteList::kIcon] = QString::fromLatin1(png.toBase64());
        } else if (icon.typeId() == QMetaType::QByteArray) {
            m[FavouriteList::kIcon] = QString::fromLatin1(icon.toByteArray().toBase64());
        } else if (icon.typeId() == QMetaType::QString && !icon.toString().isEmpty()) {
            // The fixed tiles and the defaults name a skin image instead of carrying pixels. The
            // name goes under a key of its own so "icon" stays PNG-only, as in lists stored before.
            m.remove(FavouriteList::kIcon);
            m[kIconNameKey] = icon.toString();
        } else {
            m.remove(FavouriteList::kIcon);
        }
        array.push_back(QJsonObject::fromVariantMap(m));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QVariantList> FavouriteStore::decode(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isArray()) {
        return std::nullopt;
    }
    QVariantList out;
    for (const QJsonValue& v : doc.array()) {
        QVariantMap m = v.toObject().toVariantMap();
        if (const QString name = m.take(kIconNameKey).toString(); !name.isEmpty()) {
            m[FavouriteList::kIcon] = name;
            out.push_back(m);
            continue;
        }
        const QString icon = m.value(FavouriteList::kIcon).toString();
        if (!icon.isEmpty()) {
            QImage image;
            image.loadFromData(QByteArray::fromBase64(icon.toLatin1()), "PNG");
            if (!image.isNull()) {
                m[FavouriteList::kIcon] = image;
            } else {
                m.remove(FavouriteList::kIcon);
            }
        }
        out.push_back(m);
    }
    return out;
}
