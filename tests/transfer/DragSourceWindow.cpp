// Another application with files to drag, for the drop-target tests: `DragSourceWindow X Y FILE...`
// shows a 160 x 160 window at (X, Y) and starts a drag of the files' URLs when the left button
// goes down on it; it prints "shown" once the window is on screen (painted), "action <action>" each
// time the drop the target would take changes (a release before the target's answer reached this
// side drops nothing) and "dropped <action>" when a drag ends, and quits when its standard input
// closes.
#include <unistd.h>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls_);
        drag->setMimeData(data);
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            std::printf("action %d\n", int(action));
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
    }
    // Said at the first paint, not at show(): a paint comes only once the window is exposed, that
    // is mapped where the window manager put it. A busy window manager maps a window well after
    // show() returns, and a press made in between goes to whatever lies under the pointer then.
    void paintEvent(QPaintEvent*) override {
        if (painted_) {
            return;
        }
        painted_ = true;
        QTimer::singleShot(0, this, [] {
            std::printf("shown\n");
            std::fflush(stdout);
        });
    }

private:
    QList<QUrl> urls_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: DragSourceWindow X Y FILE...\n");
        return 2;
    }
    QList<QUrl> urls;
    for (const QString& path : args.mid(3)) {
        urls << QUrl::fromLocalFile(path);
    }
    Source window(urls);
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(args[1].toInt(), args[2].toInt(), 160, 160);
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            app.quit();
        }
    });
    return app.exec();
}
