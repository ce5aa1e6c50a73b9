// The one decoder of the percent escapes in the phone's texts. The phone escapes a name where it
// puts it into an address (a file's path on its file server); the message that carries the
// address removes them, once, and every later step takes the name as the phone meant it.
//
// Threads: any (no state).
#pragma once

#include <QString>
#include <optional>

// `text` with every "%XX" (two hexadecimal digits, either case) replaced by the byte it stands
// for and the bytes read as UTF-8; "+" stays "+". None when a "%" is not followed by two
// hexadecimal digits, or when the bytes are not valid UTF-8: such a text was not escaped by the
// phone, and guessing at it could make another name of it.
std::optional<QString> removingPercentEncoding(const QString& text);
