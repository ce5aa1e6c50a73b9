// The Wi-Fi link-quality pinger of one connection: series of echo requests to the phone, one per
// interval, each lost when no answer comes within the time-out; after each series the grade is
// 0 (none lost), 1 (one to five lost) or 2 (six or more lost). It runs on a thread of its own
// from start() until stop() or its destruction, so it ends with its connection.
//
// The echo goes through an unprivileged ICMP datagram socket; where the kernel refuses one
// (net.ipv4.ping_group_range), the round trip is a TCP connect to the phone's main-channel
// port instead. Tests inject their own result source.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct LoomWirePingerConfig {
    int seriesLength = 30;
    int intervalMs = 1000;
    int timeoutMs = 1000;
};

class LoomWirePinger {
public:
    // One echo request: true when the answer came within `timeoutMs`. Runs on the pinger thread.
    using Probe = std::function<bool(int timeoutMs)>;

    using Config = LoomWirePingerConfig;

    // The probe of `address`: ICMP echo, or TCP connects to `fallbackPort` where ICMP is refused.
    static Probe systemProbe(const QString& address, quint16 fallbackPort);
    // The grade of a series with `lost` requests lost.
    static int gradeFor(int lost);

    explicit LoomWirePinger(Probe probe, Config config = {});
    LoomWirePinger(const LoomWirePinger&) = delete;
    LoomWirePinger& operator=(const LoomWirePinger&) = delete;
    ~LoomWirePinger();

    void start();
    // Ends the thread (joined); safe to call more than once.
    void stop();
    bool isRunning() const { return thread_.joinable(); }

    int wifiSignalQuality() const { return wifiSignalQuality_.load(); }
    int packetsLost() const { return packgetlost_.load(); }
    int seriesCompleted() const { return seriesCompleted_.load(); }

private:
    void runLoop();
    void packetResult(bool replied);
    // Waits `ms` or until stop; false when stopping.
    bool waitMs(int ms);

    Probe probe_;
    Config config_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<int> packgetlost_{0};
    std::atomic<int> wifiSignalQuality_{0};
    std::atomic<int> seriesCompleted_{0};
};
