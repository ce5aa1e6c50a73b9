#include "screenshare/PTLWindowServices.h"

namespace {
PTLWindowServices gNone;
PTLWindowServices* gServices = &gNone;
}  // namespace

PTLWindowServices& ptlWindowServices() { return *gServices; }

void setPTLWindowServices(PTLWindowServices* services) { gServices = services ? services : &gNone; }
