// What the screen-sharing upload's HTTP server needs of the media module
// (foundation/MediaModule.h): a server on one address that asks its owner whether a request's
// peer may be answered and what a path is, and streams the file it is given from the disk in
// chunks as the phone reads it, with byte ranges. The HTTP library, and the TLS and compression
// libraries it brings and initialises when it is loaded, are loaded with the module the first
// time an upload is served, not at the program's start (a session's decoders load the module
// anyway).
//
// Threads: get() from any thread; listen() and the listener's stop() on the owner's thread; the
// answerer is called on the server's threads.
#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <string>

// What a request is answered with: a status alone (403, 404), or a file to stream (status 200),
// given as a descriptor open for reading that the server closes when it is done with it.
struct FileShareAnswer {
    int status = 404;
    int fd = -1;
    std::size_t size = 0;
    std::string mime;
};

class FileShareAnswerer {
public:
    virtual ~FileShareAnswerer() = default;
    // Whether the request from `remoteAddress` may be answered at all (else 403, for any method).
    virtual bool accepts(const std::string& remoteAddress) = 0;
    // The answer to a GET of `path`.
    virtual FileShareAnswer answer(const std::string& path) = 0;
};

// One listening server; destroying it stops it.
class FileShareListener {
public:
    virtual ~FileShareListener() = default;
    virtual int port() const = 0;
};

class FileShareServers {
public:
    // The symbol the media module exports: FileShareServers* (*)().
    static constexpr const char* kSymbol = "tv_media_file_share_servers";

    virtual ~FileShareServers() = default;
    // The module's implementation; null (logged once) when the module cannot be loaded.
    static FileShareServers* get();

    // Listens on `host` at `port` (0: any free port) and serves connections on threads of its
    // own until it is destroyed; `answerer` must outlive it. Null (the reason in `why`) when it
    // cannot listen.
    virtual std::unique_ptr<FileShareListener> listen(const std::string& host, int port,
                                                      FileShareAnswerer& answerer, QString* why) = 0;
};
