// `phonesim wfd-source`: runs the simulated Wi-Fi Display source until SIGINT or SIGTERM (or
// after one session with --once), printing its events on standard output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "phonesim/common/RoleProcess.h"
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

const char kUsage[] =
    "usage: phonesim wfd-source [--port N] [--rtcp-port N] [--uibc-port N] [--frames N] [--fast]\n"
    "         [--size WxH] [--fps N] [--bitrate KBPS] [--gop N] [--no-audio] [--seq-start N]\n"
    "         [--csrc N] [--extension] [--padding N] [--drop I,J] [--duplicate I,J]\n"
    "         [--reorder I,J] [--split-rtsp] [--glue-rtsp] [--refuse-setup] [--ts-out FILE] [--once]\n";

}  // namespace

int runWfdSourceCommand(int argc, char** argv) {
    WfdSourceOptions o;
    bool once = false;
    const auto number = [](int& field) { return [&field](const char* v) { field = std::atoi(v); }; };
    const auto list = [](std::set<int>& field) { return [&field](const char* v) { field = parseList(v); }; };
    if (const auto exit =
            parseRoleOptions(argc, argv,
                             {
                                 {"--port", true, number(o.rtspPort)},
                                 {"--rtcp-port", true, number(o.rtcpPort)},
                                 {"--uibc-port", true, number(o.uibcPort)},
                                 {"--frames", true, number(o.frames)},
                                 {"--fast", false, [&](const char*) { o.realtime = false; }},
                                 {"--size", true,
                                  [&](const char* v) {
                                      return std::sscanf(v, "%dx%d", &o.media.width, &o.media.height) == 2;
                                  }},
                                 {"--fps", true, number(o.media.fps)},
                                 {"--bitrate", true, number(o.media.bitrateKbps)},
                                 {"--gop", true, number(o.media.gop)},
                                 {"--no-audio", false, [&](const char*) { o.media.audio = false; }},
                                 {"--seq-start", true, number(o.seqStart)},
                                 {"--csrc", true, number(o.csrcCount)},
                                 {"--extension", false, [&](const char*) { o.extension = true; }},
                                 {"--padding", true, number(o.padding)},
                                 {"--drop", true, list(o.drop)},
                                 {"--duplicate", true, list(o.duplicate)},
                                 {"--reorder", true, list(o.reorder)},
                                 {"--split-rtsp", false, [&](const char*) { o.splitRtsp = true; }},
                                 {"--glue-rtsp", false, [&](const char*) { o.glueRtsp = true; }},
                                 {"--refuse-setup", false, [&](const char*) { o.refuseSetup = true; }},
                                 {"--ts-out", true, [&](const char* v) { o.tsOut = v; }},
                                 {"--once", false, [&](const char*) { once = true; }},
                             },
                             kUsage)) {
        return *exit;
    }
    if (o.media.fps <= 0 || o.media.width <= 0 || o.media.height <= 0 || o.csrcCount < 0 ||
        o.csrcCount > 15 || o.padding < 0 || o.padding > 255) {
        std::fputs(kUsage, stderr);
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
