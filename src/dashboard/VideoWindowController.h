// A movie window: plays the movie at an address above every other window, fitted into its frame
// (letterboxed), with a floating close button at its top right corner. A movie that cannot be
// opened is logged and the window stays hidden. The movie plays in the media module's view
// (MovieView.h), made when the first movie is opened.
//
// Threads: the main thread.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <mutex>

class MovieView;
class OverlayButton;

class VideoWindowControllerDelegate {
public:
    virtual ~VideoWindowControllerDelegate() = default;
    virtual void hideVideoWindow() {}
};

class VideoWindowController : public QWidget {
    Q_OBJECT
public:
    explicit VideoWindowController(QWidget* parent = nullptr);
    ~VideoWindowController() override;
    // Made once, on first use.
    static VideoWindowController& sharedInstance();

    const QString& url() const { return url_; }
    void setUrl(const QString& url) { url_ = url; }
    // Read and written from any thread.
    QRectF frame() const;
    void setFrame(const QRectF& frame);
    int level() const { return level_; }
    void setLevel(int level) { level_ = level; }
    void setDelegate(VideoWindowControllerDelegate* delegate) { delegate_ = delegate; }

    // Null until the first movie is opened.
    MovieView* movie() const { return movie_.get(); }
    QWidget* overlayWindow() const { return overlayWindow_; }
    OverlayButton* overlayButton() const { return overlayButton_; }

    // Opens the movie; the window shows once it has loaded.
    void showWindow();
    void clickedCloseButton();
    // The movie view's rectangle for a movie of `natural` size in a frame of `frame` size; a
    // movie that reports no size fills the frame.
    static QRectF convertRect(QSizeF natural, const QSizeF& frame);

signals:
    // The movie could not be opened (the window stays hidden).
    void openFailed(const QString& error);

private:
    void didLoadMovie(QSize size, const QString& title);
    void failed(const QString& error);

    QString url_;
    mutable std::mutex frameM_;
    QRectF frame_;
    int level_ = 0;
    VideoWindowControllerDelegate* delegate_ = nullptr;
    QWidget* overlayWindow_;
    OverlayButton* overlayButton_;
    std::unique_ptr<MovieView> movie_;
};
