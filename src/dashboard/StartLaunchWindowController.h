// The start window: a first-launch picture, the scan/help buttons and a connecting view that
// turns into "connected via USB" and closes itself half a second later. Its two views:
//   StartLaunchView       the title strip (the dashboard's three-part title frame) with its
//                         text and buttons
//   StartLaunchDrawView   a 3-point border drawn from the title frame's edge images
//
// Threads: the main thread.
#pragma once

#include <QLabel>
#include <QVariantMap>
#include <QWidget>
#include <array>

class CyclingImageView;
class MTButton;
class StartWindowsHost;

class StartLaunchView : public QWidget {
    Q_OBJECT
public:
    explicit StartLaunchView(QWidget* parent = nullptr);
    QLabel* textField() const { return textField_; }
    MTButton* moreButton() const { return moreButton_; }
    MTButton* minimizeButton() const { return minimizeButton_; }
    MTButton* closeButton() const { return closeButton_; }
    // Where the title frame is drawn in a view of `size`: two points right and three up.
    static QRectF titleFrameRect(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* textField_;
    MTButton* moreButton_;
    MTButton* minimizeButton_;
    MTButton* closeButton_;
};

class StartLaunchDrawView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    struct Edge {
        QRectF rect;
        const char* image;
        bool vertical;
    };
    // The four edges in a view of `size`, in the order they are drawn.
    static std::array<Edge, 4> edges(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StartLaunchWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCloseDelayMs = 500;

    // `host` may be null.
    explicit StartLaunchWindowController(StartWindowsHost* host = nullptr, QWidget* parent = nullptr);
    // Made once, on first use, without a host.
    static StartLaunchWindowController& sharedInstance();

    StartLaunchView* startLaunchView() const { return startLaunchView_; }
    StartLaunchDrawView* startLaunchDrawView() const { return startLaunchDrawView_; }
    QLabel* availableImageView() const { return availableImageView_; }
    QLabel* availableTextField() const { return availableTextField_; }
    QWidget* helpAndScanButtonView() const { return helpAndScanButtonView_; }
    QLabel* scanningTextField() const { return scanningTextField_; }
    QLabel* connectMobileDeviceTextField() const { return connectMobileDeviceTextField_; }
    QLabel* doEverythingTextField() const { return doEverythingTextField_; }
    QLabel* firstLaunchImageView() const { return firstLaunchImageView_; }
    QLabel* toStartLoomWireTextField() const { return toStartLoomWireTextField_; }
    QLabel* openLoomWireTextField() const { return openLoomWireTextField_; }
    CyclingImageView* cycleConnectingImage() const { return cycleConnectingImage_; }
    QLabel* connectingViewLabel() const { return connectingViewLabel_; }
    QWidget* connectingView() const { return connectingView_; }

    void connectingToDevice();
    // `userInfo` holds "MenuBarDeviceNameKey", the phone's name.
    void closeStartLaunchWindowWithNotification(const QVariantMap& userInfo);

private:
    StartWindowsHost* host_;
    StartLaunchView* startLaunchView_;
    StartLaunchDrawView* startLaunchDrawView_;
    QLabel* availableImageView_;
    QLabel* availableTextField_;
    QWidget* helpAndScanButtonView_;
    QLabel* scanningTextField_;
    QLabel* connectMobileDeviceTextField_;
    QLabel* doEverythingTextField_;
    QLabel* firstLaunchImageView_;
    QLabel* toStartLoomWireTextField_;
    QLabel* openLoomWireTextField_;
    CyclingImageView* cycleConnectingImage_;
    QLabel* connectingViewLabel_;
    QWidget* connectingView_;
};
