// What the video window needs of the media module (foundation/MediaModule.h): a view that opens
// a movie at an address, says when it has loaded (with its size and title) or failed, and plays
// it. Qt Multimedia's player and video widget live in the module, which is loaded the first
// time a movie is opened.
//
// Threads: main thread; the callbacks come on the main thread.
#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QUrl;
class QWidget;

class MovieView {
public:
    // The symbol the media module exports: MovieView* (*)(QWidget* parent), a new view the
    // caller owns.
    static constexpr const char* kSymbol = "tv_media_create_movie_view";

    // The module's view inside `parent`; null (logged once) when the module cannot be loaded.
    static std::unique_ptr<MovieView> create(QWidget* parent);

    virtual ~MovieView() = default;
    // The view's widget, a child of the parent it was made in.
    virtual QWidget* widget() = 0;
    virtual void open(const QUrl& url) = 0;
    virtual void play() = 0;
    // To the movie's end (as a close does).
    virtual void seekToEnd() = 0;

    // The movie has loaded: its natural size (empty when it reports none) and title.
    std::function<void(QSize natural, const QString& title)> onLoaded;
    std::function<void(const QString& error)> onFailed;
};
