// A 16:9 window that asks the user to connect the phone with a USB cable and, while a phone is
// being prepared, shows a loading animation. It sizes itself to the screen (80 % of the visible
// area, centred), scales its two texts with its width, and keeps its frame in the phone-screen
// window's frame store.
//
// Threads: the main thread.
#pragma once

#include <QLabel>
#include <QRectF>
#include <QWidget>

class CyclingImageView;
class Settings;
class StartWindowsHost;

class NoUSBWindowController : public QWidget {
    Q_OBJECT
public:
    // `host` may be null.
    NoUSBWindowController(Settings& settings, StartWindowsHost* host, QWidget* parent = nullptr);

    QLabel* textTop() const { return textTop_; }
    QLabel* textBottom() const { return textBottom_; }
    QWidget* connectingView() const { return connectingView_; }
    QWidget* loadingContainer() const { return loadingContainer_; }
    CyclingImageView* cyclingImageView() const { return cyclingImageView_; }
    QLabel* loadingBackGroundView() const { return loadingBackGroundView_; }
    QWidget* disconnectContainerView() const { return disconnectContainerView_; }
    QLabel* connectingLabel() const { return connectingLabel_; }
    int windowMovewCounter() const { return windowMovewCounter_; }

    // The content rectangle of a first showing on a screen whose visible area is `visible`:
    // 80 % of it at 16:9, centred. The title bar goes on top of it.
    static QRectF defaultContentFrame(const QRectF& visible);
    // The font of a text for a window `windowWidth` wide on a screen `screenWidth` wide
    // (type 0: the top text, 1: the bottom text).
    static QFont setDynamicFontWeightType(double windowWidth, double screenWidth, int weight, int type);
    // Where the loading animation goes in a disconnect container of `size`.
    static QRectF loadingContainerFrame(const QSizeF& size);

    void initializeWindowSize();
    void showWindow();
    void windowDidResize();
    void windowDidMove();
    void okButtonClicked();
    void saveWindowFrame(const QRectF& frame);
    bool isFrameSaved() const;
    QRectF getSavedWindowFrame() const;

    void setVisibleDisconnectView(bool visible);
    void setVisibleLoadingView(bool visible);
    void startLoading();
    void stopLoading();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What both the OK button and the window's own close button do before the window goes.
    void windowShouldClose();

    Settings& settings_;
    StartWindowsHost* host_;
    QLabel* textTop_;
    QLabel* textBottom_;
    QWidget* connectingView_;
    QWidget* loadingContainer_;
    CyclingImageView* cyclingImageView_;
    QLabel* loadingBackGroundView_;
    QWidget* disconnectContainerView_;
    QLabel* connectingLabel_;
    int windowMovewCounter_ = 0;
    bool okClosing_ = false;
};
