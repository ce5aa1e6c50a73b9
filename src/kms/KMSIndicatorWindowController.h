// The sharing indicator: a small toast at the top-right corner of the first display that tells the
// user that keyboard and mouse sharing is on and where the pointer is (on the phone, or back on
// the desktop), with a picture of the phone's side. Its exit button leaves the mode through the
// disconnection popup; its minimise button puts it away until the user brings it back, and
// crossings then change its texts and picture without showing it.
//
// One process-wide instance (`sharedInstance`); the KMS controller shows it on entering the
// mode, reports each crossing and closes it on leaving the mode. The toast never takes the
// keyboard focus: the keys belong to the phone or to the window the user works in.
//
// Threads: main thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "foundation/NotificationCenter.h"

class MTButton;

// What the indicator asks of the windows around it; every member has a do-nothing default and
// the application provides them when it is composed.
class KMSIndicatorServices {
public:
    virtual ~KMSIndicatorServices() = default;
    // The incoming-call bubble, or the main controller's notification popup, is on screen: the
    // indicator then holds back its showing.
    virtual bool isIncomingCallShowing() const { return false; }
    virtual bool isNotificationPopupShowing() const { return false; }
    // The exit button: the disconnection popup, unless it or the change-mode popup already shows.
    virtual void showDisconnectionPopup() {}
};

// The toast's content: the exit and minimise buttons over a rounded plate.
class KMSIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit KMSIndicatorView(QWidget* parent = nullptr);

    MTButton* exitButton() const { return exitButton_; }
    MTButton* minimizeButton() const { return minimizeButton_; }
    QLabel* modeImageView() const { return modeImageView_; }
    QLabel* indicatorInformationString() const { return indicatorInformationString_; }
    QLabel* KMSSharing() const { return KMSSharing_; }
    // The way out that always works, even when the application stalls with the pointer held.
    QLabel* escapeHint() const { return escapeHint_; }
    // Sizes the toast so that the title's whole text shows.
    void fitTitle();

signals:
    void deminiaturized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MTButton* exitButton_;
    MTButton* minimizeButton_;
    QLabel* modeImageView_;
    QLabel* indicatorInformationString_;
    QLabel* KMSSharing_;
    QLabel* escapeHint_;
};

class KMSIndicatorWindowController : public QObject {
    Q_OBJECT
public:
    explicit KMSIndicatorWindowController(QObject* parent = nullptr);
    ~KMSIndicatorWindowController() override;

    // Created on first use (with the application as its parent).
    static KMSIndicatorWindowController& sharedInstance();

    void setServices(KMSIndicatorServices* services) { services_ = services ? services : &ownServices_; }

    // Places the toast and shows it, unless a call bubble or a notification popup is on screen
    // (then `canShowAffter` is set and nothing shows); the texts are then reset.
    void showWindow();
    void close();
    void showIndicatorWindowAfterEnteringPhone();
    void showIndicatorWindowAfterLeavingPhone();
    // The mode is on without a crossing yet (the status item's mode change).
    void showIndicatorWindowWhile();
    // "left" or "right": the side of the display where the pointer went to the phone.
    void didChangePhoneDirection(const QString& direction);
    void closeIndicatorWindow();
    void triggerCloseTimer(float seconds);
    void invalidateTimer();

    bool isHiding() const { return isHiding_; }
    void setIsHiding(bool on) { isHiding_ = on; }
    bool canShowAffter() const { return canShowAffter_; }
    void setCanShowAffter(bool on) { canShowAffter_ = on; }
    bool stayInPhone() const { return stayInPhone_; }
    QString phoneDirection() const { return phoneDirection_; }
    // The extra downward offset of a balloon tool tip, from its notification's value (absent:
    // none given).
    void showedBalloonTooltip(const QVariant& value);

    // The name of the picture for the pointer's side and place.
    static QString findModeImageWithDirectionStayInPhone(const QString& direction, bool stayInPhone);
    // The name of the picture shown now.
    QString modeImageName() const { return modeImageName_; }
    bool isVisible() const;
    KMSIndicatorView* window();

    // The buttons' actions.
    void didClickExitButton();
    void didClickMinimizeButton();
    void windowDidDeminiaturize();

private:
    void initIndicatorWhenChangeModeKMS();
    void setKMSIndicatorOrigin();
    void changeModeImageView();
    void setModeImage(const QString& name);

    KMSIndicatorServices ownServices_;
    KMSIndicatorServices* services_ = &ownServices_;
    QPointer<KMSIndicatorView> window_;
    QString phoneDirection_;
    QString modeImageName_;
    bool stayInPhone_ = false;
    bool isHiding_ = false;
    bool canShowAffter_ = false;
    int balloonToolTipSize_ = 0;
    QTimer timerForClose_;
    NotificationObserverSet observers_;
};
