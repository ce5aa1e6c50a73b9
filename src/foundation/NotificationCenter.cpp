#include "foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, Handler handler) {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>(Entry{nextId_++, name, std::move(handler)});
    entries_.push_back(entry);
    return entry->id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e->id == id; });
    if (it != entries_.end()) {
        (*it)->removed = true;
        entries_.erase(it);
    }
}

void NotificationCenter::post(const QString& name, std::any object, const QVariantMap& userInfo) {
    const Notification notification{name, std::move(object), userInfo};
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

void NotificationCenter::postOnMainThread(const QString& name, std::any object, const QVariantMap& userInfo) {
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
