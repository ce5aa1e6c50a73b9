// The library's response path: the library runs its whole life against a stand-in daemon (the
// tests' fake, on a free port) whose answers come from the input: start-up (version, mode, device
// scan), a stack (version, mode), a device, a tunnel open with its address and ports read back,
// and its close. The input is a list of answer bodies, each a length byte and that many bytes,
// taken by the requests in order; each goes out behind a CONN head with the request's message
// and request ids. An answer the library would drop is followed by the fake's own, and requests
// past the list get the fake's own, so that no request waits for its time-out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeDaemon.h"
#include "connlib/connlib_core.h"
#include "connlib/tl_conn_lib2.h"

namespace {

struct Answers {
    std::mutex lock;
    std::vector<Bytes> bodies;
    std::size_t next = 0;
};

Answers& answers() {
    static Answers a;
    return a;
}

bool fuzzedAnswer(const ConnMessageView& request, Bytes* out) {
    Answers& a = answers();
    std::lock_guard<std::mutex> guard(a.lock);
    if (a.next >= a.bodies.size()) {
        return false;
    }
    const Bytes& body = a.bodies[a.next++];
    const uint32_t head[5] = {0x4E4E4F43, request.MessageId(), uint32_t(20 + body.size()), 2,
                              request.RequestId()};
    out->assign(reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + sizeof head);
    out->insert(out->end(), body.begin(), body.end());
    return true;
}

FakeDaemon& daemon() {
    static FakeDaemon* d = [] {
        DlSetDebugParameter("CSLIB", nullptr, nullptr, 0, 1, 0);
        DbgOutSetSink([](const char*, void*) {}, nullptr);
        auto* fake = new FakeDaemon;
        FakePhone phone;
        phone.suid = "fuzz-phone";
        fake->SetPhones({phone});
        fake->SetAnswerOverride(fuzzedAnswer);
        ::setenv("TV_CONN_PORT", std::to_string(fake->port()).c_str(), 1);
        return fake;
    }();
    return *d;
}

bool phoneListed() {
    // The scan's phones arrive after the scan's answer; the list is read until the phone is in it.
    for (int i = 0; i < 2000; ++i) {
        _CONN_DEVICE_INFO* list = nullptr;
        int count = 0;
        if (ConnlibGetDeviceList(&list, &count) == 0 && list) {
            ConnlibGetDeviceListFree(list);
        }
        if (count > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    daemon();
    {
        Answers& a = answers();
        std::lock_guard<std::mutex> guard(a.lock);
        a.bodies.clear();
        a.next = 0;
        for (size_t pos = 0; pos < size;) {
            const size_t n = std::min<size_t>(data[pos], size - pos - 1);
            a.bodies.emplace_back(data + pos + 1, data + pos + 1 + n);
            pos += 1 + n;
        }
    }
    if (ConnlibStartup() != 0) {
        return 0;
    }
    long stack = 0;
    if (ConnlibStackOpen(&stack) == 0) {
        long device = 0;
        unsigned char suid[] = "fuzz-phone";
        if (phoneListed() && ConnlibDeviceOpen(stack, suid, &device) == 0) {
            _CONN_CONNECTION_PARAM param{};
            param.Header = {1, 1, 28};
            param.Operation = 1;
            param.IpFamily = 2;
            param.Protocol = CONN_PROTOCOL_TCP;
            param.Port = 7236;
            long connection = 0;
            if (ConnlibConnectionOpen(device, &param, &connection) == 0) {
                char ip[64] = {};
                int port = 0;
                ConnlibConnectionGetIpAddr(connection, ip);
                ConnlibConnectionGetPort(connection, &port);
                ConnlibConnectionGetClientIpAddr(connection, ip);
                ConnlibConnectionGetClientPort(connection, &port);
                ConnlibConnectionClose(connection);
            }
            ConnlibDeviceClose(device);
        }
        ConnlibStackClose(stack);
    }
    ConnlibCleanup();
    return 0;
}
