// Another X client on the clipboard, for the clipboard tests: `copy TEXT` owns the clipboard
// with TEXT (as another application's copy does), prints "owned" and keeps it until its standard
// input closes; `copy-files PATH...` does the same with the files' URLs (a file manager's copy); `read`
// prints the clipboard's text; `read-html` prints its formats, one a line, then its HTML.
#include <unistd.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    QClipboard* board = QGuiApplication::clipboard();
    const bool files = mode == QStringLiteral("copy-files") && args.size() >= 3;
    if ((mode == QStringLiteral("copy") && args.size() == 3) || files) {
        if (files) {
            auto* data = new QMimeData;
            QList<QUrl> urls;
            for (const QString& path : args.mid(2)) {
                urls << QUrl::fromLocalFile(path);
            }
            data->setUrls(urls);
            board->setMimeData(data);
        } else {
            board->setText(args.value(2));
        }
        std::printf("owned\n");
        std::fflush(stdout);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                app.quit();
            }
        });
        return app.exec();
    }
    if (mode == QStringLiteral("read")) {
        std::printf("%s", qPrintable(board->text()));
        return 0;
    }
    if (mode == QStringLiteral("read-html")) {
        const QMimeData* data = board->mimeData();
        for (const QString& format : data->formats()) {
            std::printf("%s\n", qPrintable(format));
        }
        std::printf("%s", qPrintable(data->html()));
        return 0;
    }
    std::fprintf(stderr, "usage: clipboard_peer copy TEXT | copy-files PATH... | read | read-html\n");
    return 2;
}
