// The pass code of the keyboard/mouse channel's key exchange on Wi-Fi.
//
// Both ends build it from the computer's MAC address text, so the phone needs nothing typed in.
// It keeps out a passive listener only: anyone who knows the MAC address can derive it. The rule
// lives here, in one place, because the phone's side (the simulated phone) and the computer's side
// must agree on it character for character.
#pragma once

#include <QString>

namespace KmsPassCode {

// The last six hexadecimal digits of the MAC address (its last three bytes), upper case, in the
// order they stand. Separators of any kind are skipped; a text with fewer than six hexadecimal
// digits gives an empty code, which no key exchange accepts.
inline QString fromMacAddress(const QString& macAddress) {
    QString digits;
    for (const QChar c : macAddress) {
        const char16_t u = c.toLower().unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')) {
            digits.append(c.toUpper());
        }
    }
    if (digits.size() < 6) {
        return {};
    }
    return digits.right(6);
}

}  // namespace KmsPassCode
