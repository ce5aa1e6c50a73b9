#include "dashboard/FavouriteListModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPixmap>

#include "dashboard/FavouriteList.h"
#include "foundation/Bundle.h"

FavouriteListModel::FavouriteListModel(QObject* parent) : QAbstractListModel(parent) {}

void FavouriteListModel::setIcons(const QVariantList& icons) {
    beginResetModel();
    icons_ = icons;
    endResetModel();
    emit iconsChanged();
}

int FavouriteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(icons_.size());
}

QVariant FavouriteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= icons_.size()) {
        return {};
    }
    const QVariantMap entry = icons_[index.row()].toMap();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return entry.value(FavouriteList::kName);
        case Qt::DecorationRole: {
            // A tile's icon is the phone's picture, or the name of one of our images (the
            // default tiles, and apps whose picture has not come yet).
            const QVariant icon = entry.value(FavouriteList::kIcon);
            const QImage image = icon.typeId() == QMetaType::QString
                                     ? Bundle::mainBundleEx().imageNamed(icon.toString())
                                     : icon.value<QImage>();
            return image.isNull() ? QVariant() : QVariant(QIcon(QPixmap::fromImage(image)));
        }
        default:
            return {};
    }
}

Qt::ItemFlags FavouriteListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FavouriteList::canDragIndex(index.row(), rowCount(), allowEdit_)) {
        f |= Qt::ItemIsDragEnabled;
    }
    return f;
}

QStringList FavouriteListModel::mimeTypes() const {
    return {QString::fromLatin1(kDragItemMime)};
}

QMimeData* FavouriteListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex& i : indexes) {
        out << qint32(i.row());
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDragItemMime), bytes);
    return mime;
}

namespace {
int firstRow(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(FavouriteListModel::kDragItemMime))) {
        return -1;
    }
    QDataStream in(data->data(QString::fromLatin1(FavouriteListModel::kDragItemMime)));
    qint32 row = -1;
    in >> row;
    return in.status() == QDataStream::Ok ? row : -1;
}
}  // namespace

bool FavouriteListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                         const QModelIndex& parent) const {
    const int target = row >= 0 ? row : (parent.isValid() ? parent.row() : -1);
    const int count = rowCount();
    return firstRow(data) >= 0 && target >= 3 && target <= count - 1;
}

bool FavouriteListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) {
        return false;
    }
    const int target = row >= 0 ? row : parent.row();
    QVariantList next = icons_;
    if (!FavouriteList::acceptDrop(next, firstRow(data), target)) {
        return false;
    }
    beginResetModel();
    icons_ = next;
    endResetModel();
    emit iconsChanged();
    return true;
}
