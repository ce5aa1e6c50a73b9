#include "stream/StreamNotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

StreamNotificationCenter& StreamNotificationCenter::defaultCenter() {
    static StreamNotificationCenter center;
    return center;
}

StreamNotificationCenter::ObserverId StreamNotificationCenter::addObserver(const QString& name,
                                                                           Handler handler) {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>(Entry{nextId_++, name, std::move(handler)});
    entries_.push_back(entry);
    return entry->id;
}

void StreamNotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e->id == id; });
    if (it != entries_.end()) {
        (*it)->removed = true;
        entries_.erase(it);
    }
}

void StreamNotificationCenter::post(const QString& name, std::any object, const QVariantMap& userInfo) {
    const StreamNotification notification{name, std::move(object), userInfo};
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e->name == name) {
                matching.push_back(e);
            }
        }
    }
    for (const auto& e : matching) {
        bool removed;
        {
            std::lock_guard lock(mutex_);
            removed = e->removed;
        }
        if (!removed) {
            e->handler(notification);
        }
    }
}

void StreamNotificationCenter::postOnMainThread(const QString& name, std::any object,
                                                const QVariantMap& userInfo) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        post(name, std::move(object), userInfo);
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [this, name, object = std::move(object), userInfo]() mutable {
            post(name, std::move(object), userInfo);
        },
        Qt::QueuedConnection);
}
