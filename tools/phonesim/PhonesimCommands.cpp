// Registration is an explicit list: objects that register themselves at load time would be
// dropped by the linker from the static library.
#include "phonesim/PhonesimCommands.h"

#include <array>

namespace phonesim {

// Each protocol area declares its entry point here and adds one line to the table.
int runUsbBus(int argc, char** argv);
int runConnPhones(int argc, char** argv);
int runWfdSource(int argc, char** argv);
int runMainChannel(int argc, char** argv);
int runFramedCommand(int argc, char** argv);
int runIdc(int argc, char** argv);
int runDiscovery(int argc, char** argv);
int runPhone(int argc, char** argv);
int runKms(int argc, char** argv);
int runMtp(int argc, char** argv);

std::span<const Command> commands() {
    static const std::array table{
        Command{"usb-bus", "--socket PATH [--devices N]", runUsbBus},
        Command{"conn", "--socket PATH [--phones N] [--keepalive-ms MS] [--minor N]", runConnPhones},
        Command{"wfd-source", "[--port N] [--frames N] [--ts-out FILE] ... (--help)", runWfdSource},
        Command{"mainchannel", "[--port N] [--show] [--refuse] [--wrong-proofs N] ... (see its header)",
                runMainChannel},
        Command{"framed", "--h264 FILE [--port N] [--fps F] [--loops N]", runFramedCommand},
        Command{"idc", "[--port N] [--announce-port N] [--session-key HEX] ... (see its source)", runIdc},
        Command{"discovery", "[--broadcast ADDR] [--computer-port N] ... (see its source)", runDiscovery},
        Command{"kms", "[--port N] [--file-port N] [--pointer-port N] [--computer-mac TEXT] ... (--help)",
                runKms},
        Command{"mtp",
                "--socket PATH [--folder DIR] (stdin: "
                "stall|short|null-packet|response|silent|malformed|part|stop|other|zlp|extra-zlp|extra-null|"
                "event)",
                runMtp},
        Command{"phone", "[--socket PATH] [--wifi] [--size WxH] ... (--help: options, commands)", runPhone},
    };
    return table;
}

}  // namespace phonesim
