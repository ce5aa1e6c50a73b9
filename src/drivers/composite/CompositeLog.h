// The composite driver's log: plain lines to the system log, as the driver writes them. Tests and
// the driver host may watch the lines too.
#pragma once

#include <functional>
#include <string>

namespace composite {

void compositeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every line also goes to `hook` (null: none). Any thread.
void setCompositeLogHook(std::function<void(const std::string& line)> hook);

}  // namespace composite
