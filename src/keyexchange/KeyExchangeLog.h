// Where the key-exchange library's lines go. The program that hosts the library points the
// hook at its own log; until it does, lines go to standard error. The library never writes to
// its host's standard output.
//
// Threads: set the hook before the library is used; KeyExchangeLog is called from any thread.
#pragma once

using KeyExchangeLogHook = void (*)(const char* line);

// nullptr restores the default (standard error).
void KeyExchangeSetLogHook(KeyExchangeLogHook hook);

// One line, without a trailing newline.
void KeyExchangeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
