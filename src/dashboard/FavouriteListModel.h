// The favourite tiles as a list model for the dashboard's grid: the entries of FavouriteList,
// one row each, with the name as text and the icon as decoration. A tile is dragged as its row
// number under our own MIME type for "dragItem"; dropping it applies FavouriteList's rules.
//
// Threads: main thread.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>

class FavouriteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr const char* kDragItemMime = "application/x-torvane-vyn-dragitem";

    explicit FavouriteListModel(QObject* parent = nullptr);

    void setIcons(const QVariantList& icons);
    const QVariantList& icons() const { return icons_; }
    // Edit mode: only then may app tiles be dragged.
    void setAllowEdit(bool v) { allowEdit_ = v; }
    bool allowEdit() const { return allowEdit_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The drop moves the entry itself; the grid drags as a copy so that it never removes the
    // source row a second time.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // Every change of the list (set, drop, delete).
    void iconsChanged();

private:
    QVariantList icons_;
    bool allowEdit_ = false;
};
