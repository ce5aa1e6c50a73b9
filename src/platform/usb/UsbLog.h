// Where the USB layer's lines go. The program that hosts the layer points the hook at its own
// log (the daemon at its system-log trace); until it does, lines go to standard error. The layer
// never writes to its host's standard output.
//
// Threads: set the hook before the layer starts; UsbLog is called from any thread.
#pragma once

enum class UsbLogLevel { Error, Notice };

using UsbLogHook = void (*)(UsbLogLevel level, const char* line);

// nullptr restores the default (standard error).
void UsbSetLogHook(UsbLogHook hook);

// One line, without a trailing newline.
void UsbLog(UsbLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
