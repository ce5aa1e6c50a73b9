// `phonesim wfd-source`: runs the simulated Wi-Fi Display source until SIGINT or SIGTERM (or
// after one session with --once), printing its events on standard output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "phonesim/wfd/WfdSource.h"

namespace phonesim::wfd {

namespace {

WfdSource* g_source = nullptr;

void onSignal(int) {
    if (g_source) {
        g_source->stop();
    }
}

std::set<int> parseList(const char* text) {
    std::set<int> out;
    std::string s(text);
    size_t at = 0;
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos) {
            comma = s.size();
        }
        if (comma > at) {
            out.insert(std::atoi(s.substr(at, comma - at).c_str()));
        }
        at = comma + 1;
    }
    return out;
}

void usage() {
    std::fprintf(
        stderr,
        "usage: phonesim wfd-source [--port N] [--rtcp-port N] [--uibc-port N] [--frames N] [--fast]\n"
        "         [--size WxH] [--fps N] [--bitrate KBPS] [--gop N] [--no-audio] [--seq-start N]\n"
        "         [--csrc N] [--extension] [--padding N] [--drop I,J] [--duplicate I,J]\n"
        "         [--reorder I,J] [--split-rtsp] [--glue-rtsp] [--refuse-setup] [--ts-out FILE] [--once]\n");
}

}  // namespace

int runWfdSourceCommand(int argc, char** argv) {
    WfdSourceOptions o;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") {
            o.rtspPort = std::atoi(value());
        } else if (a == "--rtcp-port") {
            o.rtcpPort = std::atoi(value());
        } else if (a == "--uibc-port") {
            o.uibcPort = std::atoi(value());
        } else if (a == "--frames") {
            o.frames = std::atoi(value());
        } else if (a == "--fast") {
            o.realtime = false;
        } else if (a == "--size") {
            const char* v = value();
            if (std::sscanf(v, "%dx%d", &o.media.width, &o.media.height) != 2) {
                usage();
                return 2;
            }
        } else if (a == "--fps") {
            o.media.fps = std::atoi(value());
        } else if (a == "--bitrate") {
            o.media.bitrateKbps = std::atoi(value());
        } else if (a == "--gop") {
            o.media.gop = std::atoi(value());
        } else if (a == "--no-audio") {
            o.media.audio = false;
        } else if (a == "--seq-start") {
            o.seqStart = std::atoi(value());
        } else if (a == "--csrc") {
            o.csrcCount = std::atoi(value());
        } else if (a == "--extension") {
            o.extension = true;
        } else if (a == "--padding") {
            o.padding = std::atoi(value());
        } else if (a == "--drop") {
            o.drop = parseList(value());
        } else if (a == "--duplicate") {
            o.duplicate = parseList(value());
        } else if (a == "--reorder") {
            o.reorder = parseList(value());
        } else if (a == "--split-rtsp") {
            o.splitRtsp = true;
        } else if (a == "--glue-rtsp") {
            o.glueRtsp = true;
        } else if (a == "--refuse-setup") {
            o.refuseSetup = true;
        } else if (a == "--ts-out") {
            o.tsOut = value();
        } else if (a == "--once") {
            once = true;
        } else if (a == "--help") {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    if (o.media.fps <= 0 || o.media.width <= 0 || o.media.height <= 0 || o.csrcCount < 0 ||
        o.csrcCount > 15 || o.padding < 0 || o.padding > 255) {
        usage();
        return 2;
    }
    WfdSource source(o, stdout);
    if (!source.open()) {
        return 1;
    }
    g_source = &source;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    source.run(once);
    g_source = nullptr;
    return 0;
}

}  // namespace phonesim::wfd

namespace phonesim {

// The command table's entry.
int runWfdSource(int argc, char** argv) {
    return wfd::runWfdSourceCommand(argc, argv);
}

}  // namespace phonesim
