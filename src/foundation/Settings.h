// The application's user defaults: values stored by the user over defaults registered at start.
// Stored in $XDG_CONFIG_HOME/TorvaneVyn/TorvaneVyn.conf (QSettings, INI form). A registered
// value answers while the user has stored none of their own; removing the user's value shows the
// registered one again.
//
// Threads: any thread; one lock guards the store and the registered values.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

class Settings {
public:
    // The standard defaults, created on first use with the application's registered defaults
    // (registerStandardDefaults) in place before anything can read them.
    static Settings& standardUserDefaults();

    // A store over the given file (tests); registers nothing.
    explicit Settings(const QString& filePath);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Adds `defaults` to the registered values (a key registered again takes the new value).
    void registerDefaults(const QVariantMap& defaults);
    // The two sets every run registers before anything else reads a setting.
    void registerStandardDefaults();

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;      // a user value or a registered one
    bool hasUserValue(const QString& key) const;  // a user value only
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void synchronize();

    // Holds back the store's own deferred write (after a change the store writes the file at the
    // event loop's next turn) until releaseWrites(), which writes what changed meanwhile.
    // synchronize() still writes at once. The launch holds writes until its icon is shown: each
    // write flushes the file and its lock file to the disk, and the main thread, which the tray
    // needs to embed the icon, would wait for a busy disk. Both on the store's thread (the thread
    // that made this object).
    void holdWrites();
    void releaseWrites();

    // Typed reads with the platform's answers for a missing or mistyped value.
    bool boolForKey(const QString& key) const;
    int integerForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    QString filePath() const;

    // The Downloads folder, the registered place for captured images.
    static QString defaultSavedImagePath();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<QObject> writeHold_;  // while set, filters the store's own write requests
    QVariantMap registered_;
};
