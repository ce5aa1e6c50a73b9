// The phone's notification detail record: one UTF-8 text of fields joined by "/&%", read here
// and nowhere else. The record is checked whole before anything reads it: a record with fewer
// fields than its type reads unconditionally, a type that is no decimal number, or a time of day
// that is no "hours:minutes" is refused, so that the model never reads past the end or shows a
// time made up from garbage.
//
//   index  content
//   0      type, decimal (0 missed call, 1 message, 2/9 alarm, 3 app, 4-8 other, 22/24 one
//          more message/missed call, 99 removal)
//   1      package name
//   2      quantity, decimal
//   3      title ("a,b" for a message: b is shown)
//   4      description ("number,text" for a missed call)
//   5      time of day "H:MM", 24-hour clock (raw text for the video-share notice)
//   6      alarm: snooze allowed; app: icon address with the placeholder "ipaddr"
//   7..12  app name / message id, identifier, summary flag, child type, reply flag, thumbnail id
//
//   fields a type needs: 99 -> 2; 0 -> 9 (its identifier); 1 -> 6, or 8 with quantity 1 (the
//   message id); 2, 3, 9 -> 7; every other type -> 6.
//
// Threads: any (plain values).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace NotificationRecord {

inline const QString kSeparator = QStringLiteral("/&%");

// Special package names.
inline const QString kOwnAppPackage = QStringLiteral("com.tvn.android.app.vyndesk");
inline const QString kVideoPackage = QStringLiteral("android.loomwire.noti.VIDEO");
inline const QString kUrlPackage = QStringLiteral("android.loomwire.noti.URL");
inline const QString kChromeUrlPackage = QStringLiteral("android.loomwire.noti.chrome.URL");
inline const QString kBluetoothPackage = QStringLiteral("com.android.bluetooth");
inline const QString kClipboardPackage = QStringLiteral("com.loomwire.pc.notification.clipboard");
inline const QString kClockPackage = QStringLiteral("com.tvn.android.app.clockpackage");
inline const QString kSharedViaInternet = QStringLiteral("Content shared via Internet");

// One checked record: its fields and the two numbers every rule reads.
struct Record {
    QStringList fields;
    int type = 0;
    int quantity = 0;
    // Field i, or `fallback` when the record is shorter.
    QString field(int i, const QString& fallback = {}) const {
        return i < fields.size() ? fields.at(i) : fallback;
    }
    int size() const { return static_cast<int>(fields.size()); }
};

// The fields `fields` of type `type` and quantity `quantity` must have at least.
int requiredFields(int type, int quantity);

// The record of `text`, or nothing with `error` saying why it was refused.
std::optional<Record> parse(const QString& text, QString* error = nullptr);

// "H:MM" on a 24-hour clock as the display time ("00:05 AM", "12:00 PM", "01:07 PM"); nothing for a
// text that is not two decimal numbers around one ":" (hours 0-23, minutes 0-59).
std::optional<QString> formatTime(const QString& text);

bool isAddressPackage(const QString& packageName);

}  // namespace NotificationRecord
