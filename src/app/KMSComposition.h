// Keyboard and mouse sharing as the main controller drives it: the KMS controller of one
// connection with what it needs of the desktop (the clipboard, Caps Lock, the user's notices).
#pragma once

#include <memory>

#include "app/LoomWireServices.h"

class LoomWireMainController;
class MCConnectionRecord;

std::unique_ptr<LoomWireKMSController> makeKMSChild(const std::shared_ptr<MCConnectionRecord>& record,
                                                    LoomWireMainController& main);
