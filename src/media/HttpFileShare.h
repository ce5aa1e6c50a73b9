// The screen-sharing upload's HTTP server (transfer/FileShareServers.h) on cpp-httplib.
#pragma once

#include "transfer/FileShareServers.h"

namespace HttpFileShare {

FileShareServers& instance();

}  // namespace HttpFileShare
