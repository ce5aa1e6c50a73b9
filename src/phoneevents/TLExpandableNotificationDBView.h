// The expanded views of a dashboard notification row: what opens in a small attached window when
// the pointer rests on a row. One base (the head with icon, title and time; closing when the
// pointer leaves; opening the app on a click) and three views over it:
//
//   SingleExpandableNotification  one notification's full description, links marked
//   MultiExpandableNotification   the sub-notifications as a list (16 points a row, at most 10
//                                 rows shown), with an optional summary line
//   ImageExpandableNotification   the description with the notification's thumbnail
//
// The reply view (TLReplyMessageView.h) is the fourth. The views are made once with the dashboard
// and filled for each notification; their heights follow what they hold, and the attached window
// follows the view. Phone texts are shown as plain text only.
//
// Threads: main thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRect>
#include <QVariantMap>
#include <QWidget>
#include <memory>

#include "phoneevents/TLNotification.h"

class TLTextView;

// The dashboard, as the expanded views call it.
class TLExpandableViewDelegate {
public:
    virtual ~TLExpandableViewDelegate() = default;
    virtual void closeExpandableView() {}
    virtual void executeAppIsSelected() {}
    // After a disconnection the dashboard counts as released: clicks and exits do nothing.
    virtual bool dashboardReleased() const { return false; }
};

class TLExpandableNotificationDBView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 344;
    static constexpr int kHeadHeight = 40;
    // 1 while a call rings on the phone (the call-back buttons are then disabled), 0 otherwise.
    static void setExpandableViewState(int state);
    static int stateExpandView();

    explicit TLExpandableNotificationDBView(QWidget* parent = nullptr);

    void setDelegate(TLExpandableViewDelegate* delegate) { delegate_ = delegate; }
    TLExpandableViewDelegate* delegate() const { return delegate_; }
    // The notification shown. Held while it is shown, so that a thumbnail arriving later has a
    // live notification to come from.
    virtual void setNotify(std::shared_ptr<TLNotification> notification);
    const std::shared_ptr<TLNotification>& notify() const { return notify_; }
    // The window that shows the view; it is resized with the view. Null: none.
    void setAttachedWindow(QWidget* window) { attachedWindow_ = window; }
    QWidget* attachedWindow() const { return attachedWindow_; }
    // 0 normal, 1 typing a reply.
    int viewType() const { return viewType_; }

    QLabel* notifyTitle() const { return notifyTitle_; }
    QLabel* notifyTimer() const { return notifyTimer_; }
    QLabel* notifyIcon() const { return notifyIcon_; }

protected:
    // The view's height changes by `delta`; so does its attached window (5 points taller than
    // the view, for its frame).
    void growBy(int delta);
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    int viewType_ = 0;

private:
    TLExpandableViewDelegate* delegate_ = nullptr;
    QPointer<QWidget> attachedWindow_;
    std::shared_ptr<TLNotification> notify_;
    QLabel* notifyIcon_;
    QLabel* notifyTitle_;
    QLabel* notifyTimer_;
};

class SingleExpandableNotification : public TLExpandableNotificationDBView {
    Q_OBJECT
public:
    static constexpr int kMinDescriptionHeight = 32;
    explicit SingleExpandableNotification(QWidget* parent = nullptr);
    void setNotify(std::shared_ptr<TLNotification> notification) override;
    // Marks the links and grows or shrinks the view to the description's height (32 at least).
    void updateFrame();
    TLTextView* descriptionNoti() const { return descriptionNoti_; }

private:
    TLTextView* descriptionNoti_;
    int referenceHeight_ = kMinDescriptionHeight;
};

// One row of the list view: title, description and time of a sub-notification.
class ExpandableTableRowView : public QWidget {
    Q_OBJECT
public:
    explicit ExpandableTableRowView(const QVariantMap& child, QWidget* parent = nullptr);
    QLabel* titleSubNoti() const { return title_; }
    QLabel* desSubNoti() const { return description_; }
    QLabel* timerSubNoti() const { return timer_; }

private:
    QLabel* title_;
    QLabel* description_;
    QLabel* timer_;
};

class MultiExpandableNotification : public TLExpandableNotificationDBView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 16;
    static constexpr int kMaxRows = 10;
    static constexpr int kSummaryHeight = 13;
    static constexpr int kSummaryStep = 22;
    explicit MultiExpandableNotification(QWidget* parent = nullptr);
    // The sub-notifications (title, summary and rows come from the notification).
    void setNotify(std::shared_ptr<TLNotification> notification) override;
    void setChildren(const QList<QVariantMap>& children);
    // The list is 16 points a row, at most 160: the view follows; no child changes nothing.
    void updateFrame();
    // A shown summary line takes 22 points more of the view; only a change acts.
    void setHiddenSummaryView(bool hidden);
    bool isSummaryHidden() const { return summaryHidden_; }
    QListWidget* multiNotiTableView() const { return list_; }
    QLabel* summaryNoti() const { return summaryNoti_; }

private:
    void layoutParts();

    QList<QVariantMap> children_;
    QListWidget* list_;
    QLabel* summaryNoti_;
    bool summaryHidden_ = true;
};

class ImageExpandableNotification : public TLExpandableNotificationDBView {
    Q_OBJECT
public:
    static constexpr int kMaxImageWidth = 314;
    static constexpr int kImageX = 54;
    static constexpr int kImageBottom = 9;
    explicit ImageExpandableNotification(QWidget* parent = nullptr);
    // The description, and the thumbnail now or when it arrives.
    void setNotify(std::shared_ptr<TLNotification> notification) override;
    // Wider than 314 points: scaled to 314 wide; the view grows by the new image height minus
    // the previous one.
    void setNotifyImage(const QImage& image);
    QImage imageNoti() const { return image_; }
    // Where the image is drawn, in the view.
    QRect imageFrame() const;
    QLabel* descriptionNoti() const { return descriptionNoti_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QSize imageSize_{0, 0};
    QLabel* descriptionNoti_;
    QMetaObject::Connection thumbNailConnection_;
};
