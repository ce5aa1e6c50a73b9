// User defaults kept in memory, for a channel whose application gives no store: they last as long
// as the channel.
#pragma once

#include <QVariantMap>

#include "mainchannel/MCServices.h"

class MCMemoryUserDefaults : public MCUserDefaults {
public:
    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override { values_.insert(key, value); }
    void remove(const QString& key) override { values_.remove(key); }

private:
    QVariantMap values_;
};
