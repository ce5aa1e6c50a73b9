// The guide list of the first-launch page: a stack of foldable items (a 43-point header with a
// title and a disclosure button above a content view), followed by fixed views.
//
//   ExpandableListDataSource  what the list shows: the foldable contents with their titles, the
//                             fixed views; the contents belong to the data source
//   ExpandableListView        asks the data source and rebuilds its container
//   ExpandableItemView        one foldable item around a content view
//   ListContainerView         stacks its children top to bottom and takes their total height
//
// Qt measures from the top left, so y grows downwards as the list wants. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "widgets/MTTabelView.h"

class QFrame;
class QLabel;
class QPushButton;
class ExpandableListView;

class ExpandableListDataSource {
public:
    virtual ~ExpandableListDataSource() = default;
    virtual int numberOfViewsInExpandableList(ExpandableListView* list) = 0;
    virtual QWidget* expandableListViewAtIndex(ExpandableListView* list, int index) = 0;
    virtual QString expandableListTitleAtIndex(ExpandableListView* list, int index) = 0;
    virtual int numberOfViewsInFixedList(ExpandableListView* list) = 0;
    virtual QWidget* fixedListViewAtIndex(ExpandableListView* list, int index) = 0;
    // After an item folded or unfolded (and before its container is laid out again).
    virtual void expandableListItemDidToggle(ExpandableListView* /*list*/) {}
};

class ListContainerView : public FlippedView {
    Q_OBJECT
public:
    using FlippedView::FlippedView;
    // Stacks the children in order from y = 0 and sizes itself to them.
    void layoutSubviews();
};

class ExpandableItemView : public FlippedView {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 43;

    // Wraps `contentView` (taken as a child; it stays the data source's) and starts folded.
    // `onToggle` runs after every fold or unfold, the first one included.
    ExpandableItemView(QWidget* contentView, std::function<void()> onToggle, QWidget* parent = nullptr);
    // The content view is handed back (parentless) unless it already went elsewhere.
    ~ExpandableItemView() override;

    void toggle();
    void setTitle(const QString& title);
    bool expanded() const { return expanded_; }
    QWidget* contentView() const { return contentView_; }
    QPushButton* disclosureButton() const { return disclosureButton_; }
    QLabel* label() const { return label_; }
    QFrame* horizontalLineView() const { return horizontalLineView_; }
    // The disclosure button's image name.
    QString disclosureImageName() const { return disclosureImage_; }

private:
    void setHorizontalLineViewAndRect(const QRect& rect);

    QPointer<QWidget> contentView_;
    QPushButton* disclosureButton_ = nullptr;
    QLabel* label_ = nullptr;
    QFrame* horizontalLineView_ = nullptr;
    QString disclosureImage_;
    bool expanded_ = true;
    std::function<void()> onToggle_;
};

class ExpandableListView : public FlippedView {
    Q_OBJECT
public:
    explicit ExpandableListView(QWidget* parent = nullptr);
    // The data source's views (contents and fixed views) are handed back, not destroyed.
    ~ExpandableListView() override;

    // Not owned; nothing is shown without one.
    void setDataSource(ExpandableListDataSource* dataSource) { dataSource_ = dataSource; }
    ExpandableListDataSource* dataSource() const { return dataSource_; }
    ListContainerView* containerView() const { return containerView_; }

    void reloadData();
    // The items of the last reload, in order.
    QList<ExpandableItemView*> items() const;

private:
    void removeEverySubview();

    ExpandableListDataSource* dataSource_ = nullptr;
    ListContainerView* containerView_ = nullptr;
};
