// A phone on the far end of the daemon's bulk pipes, in-process, for the fuzz targets: the
// daemon's own writer and reader threads run against it as against a real phone. Every whole
// message the daemon writes is handed to an answer function on the phone's own thread; the bytes
// it returns flow back through the daemon's IN transfers (a transfer completes as soon as the
// phone has any bytes, as on the bus), where the daemon's reader cuts them and dispatches them.
//
// Threads: the phone's thread runs the answer function and every transfer completion; the
// answer function must not wait for the daemon.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "conndaemon/connsvc_iousbif.h"
#include "conndaemon/connsvc_usb.h"
#include "conndaemon/connsvc_usb_queue.h"

namespace fuzzphone {

using Bytes = std::vector<std::uint8_t>;

class FakePhone final : public ConnsvcUsbInterface {
public:
    // One whole message from the daemon; returns what the phone sends back (may be empty).
    using Answer = std::function<Bytes(const std::uint8_t* message, int length)>;

    explicit FakePhone(Answer answer);
    ~FakePhone() override;

    int WritePipeAsync(Buffer data, Completion done) override;
    int ReadPipeAsync(Buffer buffer, Completion done) override;
    void Close() override;

    // Ends the phone's thread; pending transfers complete as cancelled.
    void stop();

    // A barrier through the daemon: the phone sends a request the daemon does not know and waits
    // for the "not supported" answer. The daemon reads the phone's messages in order and writes
    // its own in order, so once it comes, every earlier message of the phone was handled and
    // every earlier message of the daemon was answered. False when no answer came in 10 s.
    bool sync();

private:
    // Each transfer's buffer travels with it and goes back to the daemon in its completion.
    struct Read {
        Buffer Data;
        Completion Done;
    };
    struct Write {
        Buffer Data;
        Completion Done;
    };
    void run();

    Answer answer_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Write> writes_;  // from the daemon, not yet read by the phone
    std::deque<Read> reads_;    // the daemon's IN transfers waiting for bytes
    Bytes toHost_;              // the phone's bytes not yet taken by an IN transfer
    bool closed_ = false;
    bool stop_ = false;
    std::uint32_t marksSent_ = 0;
    std::uint32_t marksSeen_ = 0;
    ConnsvcByteRing fromHost_;  // the phone's side of the OUT pipe (phone thread only)
    std::thread thread_;
};

// A phone record of the daemon over `phone`'s pipes, with the daemon's writer and reader
// threads running and its IN transfers submitted; it stays out of the daemon's list of phones.
ConnsvcUsbDevicePtr attach(const std::shared_ptr<FakePhone>& phone);

// Ends the record's threads and the phone's.
void detach(const ConnsvcUsbDevicePtr& device, const std::shared_ptr<FakePhone>& phone);

// A message id the daemon does not know: the phone's barrier mark.
inline constexpr std::uint32_t kMarkId = 0x6D61726B;
// The 20-byte request of a mark.
Bytes markRequest(std::uint32_t requestId);

// The message's u32 at `offset` (0 when the message is shorter).
std::uint32_t field(const std::uint8_t* message, int length, int offset);

}  // namespace fuzzphone
