// The application's error value: a domain, a code and a text for people.
// "No error" is an empty std::optional<Error>; a nil error means a normal end.
#pragma once

#include <QString>
#include <optional>

struct Error {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const Error&) const = default;
};

using OptionalError = std::optional<Error>;
