#include "media/HttpFileShare.h"

#include <unistd.h>

#include <httplib.h>
#include <thread>

namespace {

class Listener final : public FileShareListener {
public:
    Listener(std::unique_ptr<httplib::Server> server, int port) : server_(std::move(server)), port_(port) {
        thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
        // A stop before the loop runs would find nothing to stop and leave the thread listening.
        while (!server_->is_running()) {
            std::this_thread::yield();
        }
    }
    ~Listener() override {
        server_->stop();
        thread_.join();
    }
    int port() const override { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    int port_;
    std::thread thread_;
};

class Servers final : public FileShareServers {
public:
    std::unique_ptr<FileShareListener> listen(const std::string& host, int port, FileShareAnswerer& answerer,
                                              QString* why) override {
        auto server = std::make_unique<httplib::Server>();
        // A stop waits for the connections kept open between requests: keep that short.
        server->set_keep_alive_timeout(1);
        server->set_pre_routing_handler([&answerer](const httplib::Request& req, httplib::Response& res) {
            if (!answerer.accepts(req.remote_addr)) {
                res.status = 403;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server->Get(".*", [&answerer](const httplib::Request& req, httplib::Response& res) {
            const FileShareAnswer a = answerer.answer(req.path);
            if (a.fd < 0) {
                res.status = a.status;
                return;
            }
            const int fd = a.fd;
            res.set_content_provider(
                a.size, a.mime,
                [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                    char buffer[64 * 1024];
                    const ssize_t n = ::pread(fd, buffer, std::min(length, sizeof buffer), off_t(offset));
                    if (n <= 0) {
                        return false;  // the file shrank or cannot be read: the connection ends short
                    }
                    return sink.write(buffer, size_t(n));
                },
                [fd](bool) { ::close(fd); });
        });
        int bound = 0;
        if (port == 0) {
            bound = server->bind_to_any_port(host);
        } else if (server->bind_to_port(host, port)) {
            bound = port;
        }
        if (bound <= 0) {
            if (why) {
                *why = QStringLiteral("cannot listen on %1:%2").arg(QString::fromStdString(host)).arg(port);
            }
            return nullptr;
        }
        return std::make_unique<Listener>(std::move(server), bound);
    }
};

}  // namespace

namespace HttpFileShare {

FileShareServers& instance() {
    static Servers servers;
    return servers;
}

}  // namespace HttpFileShare
