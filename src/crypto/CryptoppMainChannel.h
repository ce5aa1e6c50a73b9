// The main channel's keys and coders on Crypto++ (mainchannel/MCCryptoEngine.h).
#pragma once

#include "mainchannel/MCCryptoEngine.h"

namespace CryptoppMainChannel {

MCCryptoEngine& engine();

}  // namespace CryptoppMainChannel
