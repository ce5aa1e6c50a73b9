// The drawing side of a session: decode threads hand pictures into a one-slot mailbox, and on
// the main thread each picture taken from it runs the drawing work of one picture: draw it in
// the view (unless the view is in image mode past its first 30 pictures, or the window
// is minimised after the first-picture report), count the first pictures to report the first
// drawn picture after the 4th, tell the window to hide its connecting state, and dump the raw
// planes of one picture when asked.
//
// Where the view paints images (its software path), offer() converts the picture to the view's
// size on the decode thread before it enters the mailbox, so the main thread only paints; not
// while the pictures would not be drawn (minimised, image mode past its pictures): the first one
// drawn again is converted by the view.
//
// Threads: offer() from a decode thread (one at a time); everything else on the main thread.
#pragma once

#include <QObject>
#include <atomic>

#include "stream/decode/DecodedPicture.h"
#include "stream/decode/FrameMailbox.h"
#include "stream/render/PictureScaler.h"

class PTLGLView;

class VideoFramePresenter : public QObject {
    Q_OBJECT
public:
    // What the presenter asks of the window and the session (main thread).
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isMinimized() const { return false; }
        // The main controller's "info status" and "buffer status" are both set; clearing them
        // is the host's part.
        virtual bool takeInfoAndBufferStatus() { return false; }
    };

    explicit VideoFramePresenter(PTLGLView* view, Host* host = nullptr, QObject* parent = nullptr);

    // Decode thread: the newest picture to draw (converted for the view when it paints images);
    // a picture not drawn yet is replaced and counted as skipped.
    void offer(PicturePtr picture);

    // Main thread: runs the drawing work for the picture in the mailbox now, if there is one.
    void presentPending();

    // A new session: the first-picture report is due again after 4 pictures.
    void resetSession();
    // 1 OpenGL view, 0 image view; in image mode only the next 30 pictures reach the view.
    void setVideoDecodeMode(int mode);
    void setRotation(int rotation) { rotation_ = rotation; }
    // The raw planes of the next picture go to "<folder>/TorvaneVyn/video_<n>.y|u|v".
    void dumpNextPicture(const QString& folder);

    FrameMailbox& mailbox() { return mailbox_; }
    bool firstFrameRendered() const { return firstFrameRendered_; }
    int operationsRun() const { return operations_; }
    int concurrentDisplayCount() const { return concurrentDisplayCount_; }

signals:
    // The 4th picture's work of the session ran: "Status_Notification" with status 2.
    void firstPictureRendered();
    // "Hide_Connecting_window".
    void hideConnectingWindow();
    // A picture was handed to the view (after its drawing work ran).
    void pictureDrawn(PicturePtr picture);

private:
    void runOperation(const ShownPicture& shown);
    // Whether the next picture's work would draw it.
    bool drawsNext() const;
    void dumpPlanes(const AVFrame* f);

    PTLGLView* view_;
    std::shared_ptr<ScaleTarget> target_;  // null unless the view paints images
    PictureScaler scaler_;                 // decode thread
    std::atomic<bool> converting_{true};   // set on the main thread, read by offer()
    Host* host_;
    Host defaultHost_;
    FrameMailbox mailbox_;
    bool firstFrameRendered_ = false;
    int renderCountBeforeFfr_ = 0;
    int concurrentDisplayCount_ = 0;
    int videoDecodeMode_ = 1;
    int rotation_ = 1;
    int operations_ = 0;
    QString dumpFolder_;
    static std::atomic<int> dumpCounter_;
};
