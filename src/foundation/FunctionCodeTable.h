// A table of the functions a hot key can be given, each with its localisation key and the code
// that is stored and sent, and the two lookups every such table answers. The function-key store
// and the preferences popup's function-key editor each hold a table of their own (their codes
// differ for some functions); the lookups are the same.
#pragma once

#include <QMap>
#include <QString>
#include <span>

struct FunctionCode {
    const char* key;
    int code;
};

// The display text of each function, by `text` from its key, to its code.
template <typename Text>
QMap<QString, int> functionCodesByText(std::span<const FunctionCode> table, Text text) {
    QMap<QString, int> mapping;
    for (const FunctionCode& f : table) {
        mapping.insert(text(f.key), f.code);
    }
    return mapping;
}

// The display text of the function whose code is `code`, or nothing for a code the table does
// not hold.
template <typename Text>
QString functionTextOf(std::span<const FunctionCode> table, int code, Text text) {
    for (const FunctionCode& f : table) {
        if (f.code == code) {
            return text(f.key);
        }
    }
    return {};
}
