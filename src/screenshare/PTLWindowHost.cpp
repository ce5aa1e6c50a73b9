#include "screenshare/PTLWindowHost.h"

namespace {
PTLWindowHost gNone;
PTLWindowHost* gServices = &gNone;
}  // namespace

PTLWindowHost& ptlWindowHost() { return *gServices; }

void setPTLWindowHost(PTLWindowHost* services) { gServices = services ? services : &gNone; }
