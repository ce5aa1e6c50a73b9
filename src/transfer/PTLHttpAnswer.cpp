#include "transfer/PTLHttpAnswer.h"

namespace PTLHttpAnswer {

namespace {

constexpr int kMaxDigits = 18;  // below 2^63: the sum of two never overflows either

std::optional<quint64> number(const QByteArray& text) {
    if (text.isEmpty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    quint64 n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + quint64(c - '0');
    }
    return n;
}

}  // namespace

std::optional<quint64> parseContentLength(const QByteArray& value) {
    return number(value.trimmed());
}

std::optional<ContentRange> parseContentRange(const QByteArray& value) {
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes ")) {
        return std::nullopt;
    }
    const QByteArray bytes = v.mid(6);  // "FIRST-LAST/TOTAL"
    const qsizetype dash = bytes.indexOf('-');
    const qsizetype slash = bytes.indexOf('/');
    if (dash <= 0 || slash <= dash + 1) {
        return std::nullopt;
    }
    const auto first = number(bytes.left(dash));
    const auto last = number(bytes.mid(dash + 1, slash - dash - 1));
    const auto total = number(bytes.mid(slash + 1));
    if (!first || !last || !total || *first > *last || *last >= *total) {
        return std::nullopt;
    }
    return ContentRange{*first, *last, *total};
}

Decision decide(int status, const std::optional<QByteArray>& contentLength,
                const std::optional<QByteArray>& contentRange, quint64 from) {
    // 0 stands for no readable length (a 206 body is never empty).
    const quint64 length = contentLength ? parseContentLength(*contentLength).value_or(0) : 0;
    if (status == 200) {
        return Decision{from == 0 ? Action::Write : Action::Restart, length, {}};
    }
    if (status == 206) {
        const auto range = contentRange ? parseContentRange(*contentRange) : std::nullopt;
        if (!range) {
            return Decision{Action::Fail, 0, QStringLiteral("HTTP 206 without a readable Content-Range")};
        }
        if (range->first != from) {
            return Decision{
                Action::Fail, 0,
                QStringLiteral("HTTP 206 from byte %1, asked from %2").arg(range->first).arg(from)};
        }
        if (length != 0 && length != range->last - range->first + 1) {
            return Decision{Action::Fail, 0,
                            QStringLiteral("HTTP 206 whose length does not match its range")};
        }
        return Decision{Action::Write, range->total, {}};
    }
    return Decision{Action::Fail, 0, QStringLiteral("HTTP status %1").arg(status)};
}

}  // namespace PTLHttpAnswer
