#include "foundation/Settings.h"

#include <QDir>
#include <QEvent>

#include "platform/Paths.h"

namespace {

// The store asks for its deferred write by posting itself an update request; this drops it. The
// store keeps its changes marked as unwritten (and posts no second request), so the next
// explicit write takes them all.
class WriteHold : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        return event->type() == QEvent::UpdateRequest;
    }
};

}  // namespace

Settings& Settings::standardUserDefaults() {
    static Settings* defaults = [] {
        auto* s = new Settings(Paths::preferencesDir() + QStringLiteral("/TorvaneVyn.conf"));
        s->registerStandardDefaults();
        return s;
    }();
    return *defaults;
}

Settings::Settings(const QString& filePath)
    : store_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

void Settings::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        registered_.insert(it.key(), it.value());
    }
}

void Settings::registerStandardDefaults() {
    registerDefaults({
        {QStringLiteral("KMSSettingDevicePosition"), QStringLiteral("right")},
        {QStringLiteral("PreferenceSettingsSelectLoomWireMode"),
         QStringLiteral("PreferenceSettingsSelectLoomWireModePTL")},
        {QStringLiteral("PreferenceSettingsCapturedImagePath"), defaultSavedImagePath()},
        {QStringLiteral("RegisterAutoConnectDeviceSettings"), false},
        {QStringLiteral("DoNotShowPopUpWindowWhenQuitLoomWire"), false},
        {QStringLiteral("ConnectionWindowConnectVia"), QStringLiteral("ConnectionWindowConnectViaUSB")},
    });
    // A second set, registered after the first; the value is a text on purpose.
    registerDefaults({{QStringLiteral("CheckShortCutChangeMode"), QStringLiteral("2")}});
}

QVariant Settings::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    if (store_->contains(key)) {
        return store_->value(key);
    }
    return registered_.value(key);
}

bool Settings::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return store_->contains(key) || registered_.contains(key);
}

bool Settings::hasUserValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return store_->contains(key);
}

void Settings::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    store_->setValue(key, value);
}

void Settings::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    store_->remove(key);
}

void Settings::synchronize() {
    std::lock_guard lock(mutex_);
    store_->sync();
}

void Settings::holdWrites() {
    std::lock_guard lock(mutex_);
    if (!writeHold_) {
        writeHold_ = std::make_unique<WriteHold>();
        store_->installEventFilter(writeHold_.get());
    }
}

void Settings::releaseWrites() {
    std::lock_guard lock(mutex_);
    if (writeHold_) {
        store_->removeEventFilter(writeHold_.get());
        writeHold_.reset();
        store_->sync();
    }
}

bool Settings::boolForKey(const QString& key) const {
    const QVariant v = value(key);
    // The INI store gives back texts: "true"/"false" and numbers both count.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toInt() != 0;
    }
    return v.toBool();
}

int Settings::integerForKey(const QString& key) const {
    return value(key).toInt();
}

QString Settings::stringForKey(const QString& key) const {
    const QVariant v = value(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

QString Settings::filePath() const {
    std::lock_guard lock(mutex_);
    return store_->fileName();
}

QString Settings::defaultSavedImagePath() {
    return Paths::downloadsDir();
}
