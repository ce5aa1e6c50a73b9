// What a file download makes of the phone's answer to one GET, decided from the status and the
// two headers that say where the body belongs, before a byte of it is written:
//
//   asked from 0, 200            -> write from 0; total = Content-Length (if a valid number)
//   asked from N>0, 206          -> write at N when Content-Range is "bytes N-E/T" (E < T);
//                                   total = T
//   asked from N>0, 200          -> the phone ignored the range: start the file over from 0
//   anything else                -> fail: an error page is never saved as the file
//
// The header values are the phone's word: the numbers are plain decimal, no sign, no spaces
// inside, at most 18 digits (no overflow); anything else reads as no value.
//
// Threads: pure functions.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace PTLHttpAnswer {

struct ContentRange {
    quint64 first = 0;
    quint64 last = 0;
    quint64 total = 0;
};

// A Content-Length value.
std::optional<quint64> parseContentLength(const QByteArray& value);
// A Content-Range value "bytes FIRST-LAST/TOTAL" with FIRST <= LAST < TOTAL.
std::optional<ContentRange> parseContentRange(const QByteArray& value);

enum class Action { Write, Restart, Fail };

struct Decision {
    Action action = Action::Fail;
    // The file's whole size as the answer gives it; 0 when it gives none.
    quint64 total = 0;
    QString why;  // for Fail
};

// `from`: the offset the request asked for (0: no Range header). The header values are absent
// when the answer has no such header.
Decision decide(int status, const std::optional<QByteArray>& contentLength,
                const std::optional<QByteArray>& contentRange, quint64 from);

}  // namespace PTLHttpAnswer
