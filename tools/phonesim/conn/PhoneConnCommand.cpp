// `phonesim conn --socket PATH [--phones N] [--keepalive-ms MS] [--minor N]`: serves the
// simulated USB bus with N phones (default 1) that speak CONN on their vendor interface, and
// takes commands on standard input, one per line (kCommands; `help` prints them).
// Events go to standard output as "phone I <event>" lines; "ready" once the bus is up; a command
// that cannot be carried out gets an "error ..." line and the others go on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "phonesim/conn/PhoneConnLink.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"

// After the role's headers: Qt's headers define `emit`, which the CONN role names a function.
#include "phonesim/common/RoleProcess.h"

namespace phonesim {

namespace {

std::mutex g_outLock;

void say(const std::string& line) {
    std::lock_guard g(g_outLock);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char kUsage[] = "usage: phonesim conn --socket PATH [--phones N] [--keepalive-ms MS] [--minor N]\n";

const char kCommands[] =
    "commands (I is the phone's index):\n"
    "  add I | remove I                    attach or detach phone I (all start attached)\n"
    "  app-attached I TAG                  the phone announces an application\n"
    "  answer-app I TAG|off                the phone's app answers each host APP_ATTACHED with TAG\n"
    "  device-attached I | host-attached I the phone (re)starts the hand-shake\n"
    "  keepalive I MS                      phone-driven KEEPALIVE every MS (0: off)\n"
    "  silent I on|off                     stop or resume answering anything\n"
    "  split I N | glue I on|off           cut output into N-byte transfers / glue until off\n"
    "  request I ID                        send a 20-byte request with MessageId ID\n"
    "  raw I HEX                           send raw bytes (an even number of hex digits)\n"
    "  service I PORT echo|sink|refuse     how the phone serves connections to PORT\n"
    "  close-status I S                    answer CONNECTIONCLOSE with status S (0: the real one)\n"
    "  connect I CFGID [TEXT]              open a connection through a host tunnel, send TEXT\n"
    "  open I PROTO OP PORT CPORT CFGID    open a tunnel from the phone\n"
    "  udp I CFGID FROMPORT TOPORT SIZE    send a datagram of SIZE bytes\n"
    "  disconnect I CONN                   close a phone connection\n"
    "  hold I on|off                       keep back / release the answers to the host's DATA\n"
    "  stats I                             report each connection's bytes and checksum\n"
    "  stats-at I BYTES                    report a connection once it has received BYTES\n"
    "  help | quit\n";

// The bytes of a hex text, or nothing when it is not an even number of hex digits.
std::optional<conn::Bytes> fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    conn::Bytes b;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        b.push_back(std::uint8_t(high << 4 | low));
    }
    return b;
}

struct Phone {
    std::shared_ptr<SimUsbDevice> device;
    std::shared_ptr<conn::PhoneConnLink> link;
    bool attached = false;
};

}  // namespace

int runConnPhones(int argc, char** argv) {
    std::string socketPath;
    long count = 1;
    unsigned keepAliveMs = 3000;
    unsigned minor = 0;
    if (const auto exit = parseRoleOptions(
            argc, argv,
            {
                {"--socket", true, [&](const char* v) { socketPath = v; }},
                {"--phones", true,
                 [&](const char* v) {
                     count = std::strtol(v, nullptr, 10);
                     return count >= 0 && count <= 32;
                 }},
                {"--keepalive-ms", true,
                 [&](const char* v) { keepAliveMs = unsigned(std::strtoul(v, nullptr, 10)); }},
                {"--minor", true, [&](const char* v) { minor = unsigned(std::strtoul(v, nullptr, 10)); }},
            },
            kUsage, kCommands)) {
        return *exit;
    }
    if (socketPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    SimUsbBusServer server;
    if (!server.start(socketPath))
        return 1;
    std::vector<Phone> phones;
    for (long i = 0; i < count; ++i) {
        conn::PhoneConnOptions o;
        o.suid = "sim-phone-" + std::to_string(i);
        o.model = "SIM-PHONE-" + std::to_string(i);
        o.minor = minor;
        o.config[0] = keepAliveMs;
        Phone p;
        p.device = std::make_shared<SimUsbDevice>(phoneUsbIdentity(unsigned(i)));
        const std::string prefix = "phone " + std::to_string(i) + " ";
        p.link =
            std::make_shared<conn::PhoneConnLink>(o, [prefix](const std::string& e) { say(prefix + e); });
        p.link->bind(p.device.get());
        p.device->addFunction(p.link);
        phones.push_back(std::move(p));
    }
    for (auto& p : phones)
        p.attached = server.addDevice(p.device) != 0;
    say("ready " + socketPath);

    std::string line;
    while (readRoleLine(line)) {
        // What the answers show of the line: bounded, control characters escaped.
        const std::string shown =
            shownLine(QByteArrayView(line.data(), qsizetype(line.size()))).toStdString();
        std::istringstream in(line);
        std::string cmd;
        long index = -1;
        in >> cmd;
        if (cmd.empty())
            continue;
        if (cmd == "quit")
            break;
        if (cmd == "help") {
            std::lock_guard g(g_outLock);
            std::fputs(kCommands, stdout);
            std::fflush(stdout);
            continue;
        }
        in >> index;
        if (index < 0 || index >= long(phones.size())) {
            say("error bad phone in: " + shown);
            continue;
        }
        Phone& p = phones[std::size_t(index)];
        std::string arg;
        in >> arg;
        // A command the phone cannot carry out (a number out of range, a size it cannot hold) is
        // answered with an error line; the phones and the other commands go on.
        try {
            if (cmd == "add") {
                if (!p.attached)
                    p.attached = server.addDevice(p.device) != 0;
            } else if (cmd == "remove") {
                if (p.attached)
                    server.removeDevice(p.device);
                p.attached = false;
            } else if (cmd == "app-attached") {
                p.link->withRole([&](conn::PhoneConnRole& r) { r.sendAppAttached(arg); });
            } else if (cmd == "answer-app") {
                const std::string tag = arg == "off" ? std::string() : arg;
                p.link->withRole([&](conn::PhoneConnRole& r) { r.setAnswerAppAttached(tag); });
            } else if (cmd == "device-attached") {
                p.link->withRole([](conn::PhoneConnRole& r) { r.sendDeviceAttached(); });
            } else if (cmd == "host-attached") {
                p.link->withRole([](conn::PhoneConnRole& r) { r.sendHostAttached(); });
            } else if (cmd == "keepalive") {
                p.link->setKeepAlive(unsigned(std::strtoul(arg.c_str(), nullptr, 10)));
            } else if (cmd == "silent") {
                p.link->withRole([&](conn::PhoneConnRole& r) { r.setSilent(arg == "on"); });
            } else if (cmd == "split") {
                p.link->setSplit(std::strtoul(arg.c_str(), nullptr, 10));
            } else if (cmd == "glue") {
                p.link->setGlue(arg == "on");
            } else if (cmd == "request") {
                const auto id = std::uint32_t(std::strtoul(arg.c_str(), nullptr, 10));
                p.link->withRole([id](conn::PhoneConnRole& r) { r.sendPlainRequest(id); });
            } else if (cmd == "raw") {
                const std::optional<conn::Bytes> b = fromHex(arg);
                if (!b) {
                    say("error bad hex in: " + shown);
                    continue;
                }
                p.link->withRole([&](conn::PhoneConnRole& r) { r.sendRaw(*b); });
            } else if (cmd == "service") {
                std::string service;
                in >> service;
                const auto port = std::uint32_t(std::strtoul(arg.c_str(), nullptr, 10));
                p.link->withRole([&](conn::PhoneConnRole& r) { r.setService(port, service); });
            } else if (cmd == "close-status") {
                const auto st = std::uint32_t(std::strtoul(arg.c_str(), nullptr, 10));
                p.link->withRole([&](conn::PhoneConnRole& r) { r.setCloseStatus(st); });
            } else if (cmd == "connect") {
                std::string greeting;
                in >> greeting;
                const auto cfg = std::uint32_t(std::strtoul(arg.c_str(), nullptr, 10));
                p.link->withRole([&](conn::PhoneConnRole& r) { r.connectTo(cfg, greeting); });
            } else if (cmd == "open") {
                std::uint32_t op = 0, port = 0, cport = 0, cfg = 0;
                in >> op >> port >> cport >> cfg;
                const auto proto = std::uint32_t(std::strtoul(arg.c_str(), nullptr, 10));
                p.link->withRole([&](conn::PhoneConnRole& r) { r.openTunnel(cfg, proto, op, port, cport); });
            } else if (cmd == "udp") {
                std::uint32_t from = 0, to = 0;
                std::size_t size = 0;
                in >> from >> to >> size;
                // Checked here rather than left to the allocation to refuse: a sanitizer build
                // ends the process on an allocation that large instead of throwing.
                constexpr std::size_t kLargestDatagram = 65507;
                if (size > kLargestDatagram) {
                    say("error datagram larger than " + std::to_string(kLargestDatagram) +
                        " bytes in: " + shown);
                    continue;
                }
                const auto cfg = std::uint32_t(std::strtoul(arg.c_str(), nullptr, 10));
                p.link->withRole([&](conn::PhoneConnRole& r) { r.sendUdp(cfg, from, to, size); });
            } else if (cmd == "disconnect") {
                const auto id = std::uint32_t(std::strtoul(arg.c_str(), nullptr, 10));
                p.link->withRole([&](conn::PhoneConnRole& r) { r.disconnect(id); });
            } else if (cmd == "hold") {
                p.link->withRole([&](conn::PhoneConnRole& r) { r.holdAnswers(arg == "on"); });
            } else if (cmd == "stats-at") {
                const auto bytes = std::uint64_t(std::strtoull(arg.c_str(), nullptr, 10));
                p.link->withRole([&](conn::PhoneConnRole& r) { r.reportStatsAt(bytes); });
            } else if (cmd == "stats") {
                p.link->withRole([](conn::PhoneConnRole& r) { r.reportStats(); });
                say("phone " + std::to_string(index) +
                    " usb-out bytes=" + std::to_string(p.link->outBytes()));
            } else {
                say("error unknown command: " + shown);
                continue;
            }
            say("ok " + cmd);
        } catch (const std::exception& e) {
            say("error " + std::string(e.what()) + " in: " + shown);
        }
    }
    server.stop();
    for (auto& p : phones)
        p.link->stop();
    return 0;
}

}  // namespace phonesim
