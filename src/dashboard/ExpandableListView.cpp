#include "dashboard/ExpandableListView.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "widgets/SkinImage.h"

namespace {

constexpr int kDisclosureSide = 20;
constexpr int kHeaderTop = 11;
constexpr int kLabelWidth = 270;
const QColor kLineColour(229, 229, 229);

QIcon disclosureIcon(const QString& name) {
    return QIcon(QPixmap::fromImage(SkinImage::named(name)));
}

}  // namespace

// ---- ListContainerView ----

void ListContainerView::layoutSubviews() {
    // Single precision, as the heights add up in the skins' own arithmetic.
    float offset = 0;
    int lastWidth = width();
    bool any = false;
    for (QObject* child : children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view == nullptr || view->isWindow()) {
            continue;
        }
        view->setGeometry(x(), int(offset), view->width(), view->height());
        offset += float(view->height());
        lastWidth = view->width();
        any = true;
    }
    if (any) {
        setGeometry(x(), 0, lastWidth, int(offset));
    } else {
        setGeometry(x(), 0, width(), 0);
    }
}

// ---- ExpandableItemView ----

ExpandableItemView::ExpandableItemView(QWidget* contentView, std::function<void()> onToggle, QWidget* parent)
    : FlippedView(parent), contentView_(contentView), onToggle_(std::move(onToggle)) {
    const QRect content = contentView->geometry();
    resize(content.width(), content.height() + kHeaderHeight);
    expanded_ = true;
    contentView->setParent(this);
    contentView->setGeometry(content.x(), kHeaderHeight, content.width(), content.height());
    contentView->show();

    disclosureButton_ = new QPushButton(this);
    disclosureButton_->setFlat(true);
    disclosureButton_->setGeometry(content.x() + content.width() - kDisclosureSide, kHeaderTop,
                                   kDisclosureSide, kDisclosureSide);
    disclosureButton_->setIconSize(QSize(kDisclosureSide, kDisclosureSide));
    disclosureButton_->setStyleSheet(QStringLiteral("border: none;"));
    disclosureImage_ = QStringLiteral("btn_contents_close");
    disclosureButton_->setIcon(disclosureIcon(QStringLiteral("btn_contents_close")));
    connect(disclosureButton_, &QPushButton::clicked, this, &ExpandableItemView::toggle);

    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    label_->setGeometry(content.x(), kHeaderTop, kLabelWidth, kDisclosureSide);

    setHorizontalLineViewAndRect(QRect(0, kHeaderHeight - 1, content.width(), 1));
    toggle();
}

ExpandableItemView::~ExpandableItemView() {
    // The content belongs to the data source: it outlives this item.
    if (contentView_ && contentView_->parentWidget() == this) {
        contentView_->hide();
        contentView_->setParent(nullptr);
    }
}

void ExpandableItemView::setHorizontalLineViewAndRect(const QRect& rect) {
    horizontalLineView_ = new QFrame(this);
    horizontalLineView_->setFrameShape(QFrame::NoFrame);
    horizontalLineView_->setAutoFillBackground(true);
    QPalette palette = horizontalLineView_->palette();
    palette.setColor(QPalette::Window, kLineColour);
    horizontalLineView_->setPalette(palette);
    horizontalLineView_->setGeometry(rect);
}

void ExpandableItemView::setTitle(const QString& title) {
    label_->setText(title);
}

void ExpandableItemView::toggle() {
    expanded_ = !expanded_;
    disclosureImage_ = expanded_ ? QStringLiteral("btn_contents_close") : QStringLiteral("btn_contents_open");
    disclosureButton_->setIcon(disclosureIcon(disclosureImage_));
    horizontalLineView_->setVisible(!expanded_);
    const int contentHeight = contentView_ ? contentView_->height() : 0;
    resize(width(), expanded_ ? kHeaderHeight + contentHeight : kHeaderHeight);
    if (contentView_ && contentView_->parentWidget() == this) {
        contentView_->setVisible(expanded_);
    }
    if (onToggle_) {
        onToggle_();
    }
    if (auto* container = qobject_cast<ListContainerView*>(parentWidget())) {
        container->layoutSubviews();
    }
}

// ---- ExpandableListView ----

ExpandableListView::ExpandableListView(QWidget* parent) : FlippedView(parent) {
    containerView_ = new ListContainerView(this);
    containerView_->setGeometry(0, 0, width(), 0);
}

QList<ExpandableItemView*> ExpandableListView::items() const {
    QList<ExpandableItemView*> out;
    for (QObject* child : containerView_->children()) {
        if (auto* item = qobject_cast<ExpandableItemView*>(child)) {
            out.append(item);
        }
    }
    return out;
}

ExpandableListView::~ExpandableListView() {
    removeEverySubview();
}

void ExpandableListView::removeEverySubview() {
    // Last child first. Items go; the fixed views belong to the data source and only leave.
    QList<QWidget*> children;
    for (QObject* child : containerView_->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            children.append(w);
        }
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto* item = qobject_cast<ExpandableItemView*>(*it)) {
            delete item;
        } else {
            (*it)->hide();
            (*it)->setParent(nullptr);
        }
    }
}

void ExpandableListView::reloadData() {
    removeEverySubview();
    if (dataSource_ != nullptr) {
        const int expandable = dataSource_->numberOfViewsInExpandableList(this);
        for (int i = 0; i < expandable; ++i) {
            QWidget* content = dataSource_->expandableListViewAtIndex(this, i);
            if (content == nullptr) {
                continue;
            }
            auto* item = new ExpandableItemView(content, [this] {
                if (dataSource_ != nullptr) {
                    dataSource_->expandableListItemDidToggle(this);
                }
            });
            item->setTitle(dataSource_->expandableListTitleAtIndex(this, i));
            item->setParent(containerView_);
            item->show();
        }
        const int fixed = dataSource_->numberOfViewsInFixedList(this);
        for (int i = 0; i < fixed; ++i) {
            if (QWidget* view = dataSource_->fixedListViewAtIndex(this, i)) {
                view->setParent(containerView_);
                view->show();
            }
        }
    }
    containerView_->layoutSubviews();
}
