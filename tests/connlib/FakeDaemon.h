// A small stand-in for tl_conn_service2 in the library's unit tests: a TCP
// server on 127.0.0.1 (a free port) that speaks CONN from the wire format
// alone (builders and parser of tv_conn), with knobs for the answers and
// hooks to send indications or broken bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conn/conn_parser.h"

using Bytes = std::vector<uint8_t>;

// How long the library's tests wait for what they expect. Only a failing test waits it out: a
// loaded machine, under a sanitizer, can take seconds over a round trip.
inline constexpr std::chrono::seconds kConnlibWait{20};

struct FakePhone {
    std::string suid;
    std::string model = "Model";
    std::string serial = "SERIAL";
    std::string path = "/sim/bus/1";
    int32_t id = 1000;
    int32_t state = 1;
    uint16_t vendorId = 0x1234;
    uint16_t productId = 0x5678;
    int32_t speed = 480;
    int32_t bulkIn = 512;
    int32_t bulkOut = 512;
    bool shortForm = false;  // send the 476-byte DEVICEADD
};

Bytes DeviceAddBytes(const FakePhone& phone);
Bytes DeviceRemoveBytes(const FakePhone& phone);
Bytes DeviceAttachedBytes(const FakePhone& phone);
Bytes AppAttachedBytes(const std::string& tag, const std::string& suid);

class FakeDaemon {
public:
    // Listens on `port` of 127.0.0.1; 0: a free port the kernel chooses.
    explicit FakeDaemon(uint16_t port = 0);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    uint16_t port() const { return port_; }

    // Knobs, read when a request arrives.
    std::atomic<bool> answerVersion{true};
    std::atomic<uint32_t> versionMajor{2};
    std::atomic<uint32_t> versionMinor{0};
    std::atomic<bool> holdEndOfScan{false};
    std::atomic<uint32_t> openStatus{CONN_STACK_STATUS_SUCCESS};
    std::atomic<uint32_t> responsePort{40001};
    std::atomic<uint32_t> responseClientPort{0};
    void SetPhones(std::vector<FakePhone> phones);
    // Runs on the client's thread before CONNECTIONCLOSE is answered.
    void SetBeforeCloseAnswer(std::function<void()> hook);
    // Gives a request's answer instead of the built one (the fuzz target's answers). An answer
    // the library's parser would drop is followed by the built one, so that no request waits.
    void SetAnswerOverride(std::function<bool(const ConnMessageView& request, Bytes* answer)> hook);

    // Actions.
    void SendToScanClients(const Bytes& bytes);
    void SendToModeClients(uint32_t mode, const Bytes& bytes);
    void SendEndOfScan();

    // Observations.
    int Count(uint32_t messageId);
    bool WaitForCount(uint32_t messageId, int count, std::chrono::milliseconds bound = kConnlibWait);
    std::vector<Bytes> Received(uint32_t messageId);
    int ConnectedClients();
    bool WaitForConnectedClients(int count, std::chrono::milliseconds bound = kConnlibWait);

private:
    // A client's socket is closed as soon as the client has gone (a daemon that lives through
    // thousands of short connections, as the library's fuzz target makes, would otherwise run out
    // of descriptors), and its thread is joined by the next accept or the destructor.
    struct Client {
        int fd = -1;  // -1 once closed; read and closed under sendLock_
        uint32_t mode = 0;
        std::thread thread;
        std::atomic<bool> open{true};
    };

    void AcceptLoop();
    void Serve(Client* client);
    void Handle(Client* client, const ConnMessageView& message);
    void Send(Client* client, const void* data, size_t size);
    // Joins the threads of clients that have gone and forgets them. Accept thread only.
    void ReapClosedClients();

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};

    std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    // Shared: a sender that took a client from the list keeps it alive while it writes.
    std::vector<std::shared_ptr<Client>> clients_;
    std::map<uint32_t, std::vector<Bytes>> received_;
    std::vector<FakePhone> phones_;
    std::function<void()> beforeCloseAnswer_;
    std::function<bool(const ConnMessageView&, Bytes*)> answerOverride_;
    uint32_t nextCfgId_ = 1;
    std::mutex sendLock_;  // one writer at a time per daemon, so messages never interleave; guards Client::fd
};
