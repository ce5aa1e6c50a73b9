// The registry of a message family: an ordered list of classes, each known by
// its "MSG" and "TYPE" texts and a factory. A received dictionary becomes the
// first registered class whose pair matches. Registration is explicit (a
// function every binary calls), so a static link drops no class.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

template <class Message>
class MessageRegistry {
public:
    struct Entry {
        QString className;
        QString messageName;  // empty: never matched (the name is set per instance)
        QString type;
        std::function<std::shared_ptr<Message>()> create;
    };

    void registerClass(Entry entry) { entries_.append(std::move(entry)); }

    template <class T>
    void registerClass() {
        registerClass(Entry{T::staticClassName(), T::staticMessageName(), T::staticType(),
                            [] { return std::make_shared<T>(); }});
    }

    // The first entry whose name and type both equal the given texts, or null.
    const Entry* find(const QString& messageName, const QString& type) const {
        for (const Entry& entry : entries_) {
            if (!entry.messageName.isEmpty() && entry.messageName == messageName && entry.type == type) {
                return &entry;
            }
        }
        return nullptr;
    }

    const QList<Entry>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.isEmpty(); }

private:
    QList<Entry> entries_;
};
