#include "phoneevents/NotificationRecord.h"

namespace NotificationRecord {
namespace {

std::optional<int> decimal(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

bool fail(QString* error, const QString& why) {
    if (error) {
        *error = why;
    }
    return false;
}

// Whether the rules format field 5 of this record as a time of day.
bool formatsTime(const Record& r) {
    switch (r.type) {
        case 0:
        case 1:
        case 2:
        case 9:
            return true;
        case 3:
            return r.field(1) != kVideoPackage;
        case 22:
        case 24:
            return r.size() >= 9;  // the one-more records read the time only this far in
        default:
            return false;
    }
}

}  // namespace

int requiredFields(int type, int quantity) {
    switch (type) {
        case 99:
            return 2;
        case 0:
            return 9;
        case 1:
            return quantity == 1 ? 8 : 6;
        case 2:
        case 3:
        case 9:
            return 7;
        default:
            return 6;
    }
}

std::optional<Record> parse(const QString& text, QString* error) {
    Record r;
    r.fields = text.split(kSeparator);
    const auto type = decimal(r.field(0));
    if (!type) {
        fail(error, QStringLiteral("type is not a decimal number"));
        return std::nullopt;
    }
    r.type = *type;
    // A quantity that is no number counts as none, as the phone's own texts do; the one record
    // that carries a text there (the product's own "shared via Internet" notice) is dropped by
    // the manager on that text.
    r.quantity = decimal(r.field(2)).value_or(0);
    if (r.size() < requiredFields(r.type, r.quantity)) {
        fail(error, QStringLiteral("%1 fields, type %2 needs %3")
                        .arg(r.size())
                        .arg(r.type)
                        .arg(requiredFields(r.type, r.quantity)));
        return std::nullopt;
    }
    if (formatsTime(r) && !formatTime(r.field(5))) {
        fail(error, QStringLiteral("time of day is not hours:minutes"));
        return std::nullopt;
    }
    return r;
}

std::optional<QString> formatTime(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const auto h = decimal(parts.at(0));
    const auto m = decimal(parts.at(1));
    if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) {
        return std::nullopt;
    }
    // Midnight reads 00, not 12; noon 12 PM.
    const QString hourPrefix = (*h != 12 && *h % 12 < 10) ? QStringLiteral("0") : QString();
    const int hour = *h <= 12 ? *h : *h % 12;
    const QString minutePrefix = *m < 10 ? QStringLiteral("0") : QString();
    return QStringLiteral("%1%2:%3%4 %5")
        .arg(hourPrefix)
        .arg(hour)
        .arg(minutePrefix)
        .arg(*m)
        .arg(*h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

bool isAddressPackage(const QString& packageName) {
    return packageName == kUrlPackage || packageName == kChromeUrlPackage;
}

}  // namespace NotificationRecord
