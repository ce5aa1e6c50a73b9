#include "foundation/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/VynDeskLogger.h"

namespace {

// Row 0 is never matched; it stands for "the bundle's own choice".
constexpr LanguageRow kLanguageRows[] = {
    {"none", "", "", ""},
    {"zh-Hant", "HK", "zh", "zh-Hans-HK"},
};

QString countryCode(const QLocale& locale) {
    const QString name = locale.name();  // "zh_HK"
    const int underscore = name.indexOf('_');
    return underscore < 0 ? QString() : name.mid(underscore + 1);
}

QString languageCode(const QLocale& locale) {
    return locale.name().section('_', 0, 0);
}

}  // namespace

Bundle::Bundle(QString root, QString identifier, QString developmentLocalization)
    : root_(std::move(root)),
      identifier_(std::move(identifier)),
      developmentLocalization_(std::move(developmentLocalization)) {}

Bundle& Bundle::mainBundleEx() {
    static Bundle* bundle = [] {
        const QString dir = qEnvironmentVariable("TV_BUNDLE_DIR");
        auto* b =
            new Bundle(dir.isEmpty() ? QStringLiteral(":/bundle") : dir, QStringLiteral("com.torvane.vyn"));
        b->chooseLanguageRow();
        return b;
    }();
    return *bundle;
}

QStringList Bundle::localizations() const {
    QStringList names = QDir(root_ + "/strings").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QStringList Bundle::preferredLocalizations(const QStringList& uiLanguages) const {
    const QStringList available = localizations();
    QStringList preferred;
    for (const QString& language : uiLanguages) {
        const QString wanted = QString(language).replace('_', '-');
        for (const QString& candidate : {wanted, wanted.section('-', 0, 0)}) {
            if (available.contains(candidate) && !preferred.contains(candidate)) {
                preferred.append(candidate);
            }
        }
    }
    if (preferred.isEmpty()) {
        preferred.append(developmentLocalization_);
    }
    return preferred;
}

void Bundle::chooseLanguageRow(const QLocale& locale) {
    const QString country = countryCode(locale);
    const QString language = languageCode(locale);
    VYN_LOG(
        "Language Informations - preferredLanguage = %s, skCFLocaleCountryCode = %s, kCFLocaleLanguageCode = "
        "%s",
        qPrintable(preferredLocalizations(locale.uiLanguages()).value(0)), qPrintable(country),
        qPrintable(language));
    row_ = &kLanguageRows[0];
    for (const QString& localization : localizations()) {
        for (const LanguageRow& row : kLanguageRows) {
            if (row.country[0] == '\0') {
                continue;
            }
            if (country == row.country && language == row.language && localization.contains(country) &&
                localization.contains(language)) {
                // A later localisation that matches chooses again.
                row_ = &row;
                VYN_LOG("Current languageName=%s", row.localization);
                break;
            }
        }
    }
}

const LanguageRow& Bundle::languageRow() const {
    return row_ ? *row_ : kLanguageRows[0];
}

const QHash<QString, QString>& Bundle::stringTable(const QString& localization, const QString& table) {
    const QString path = root_ + "/strings/" + localization + '/' + table + ".json";
    auto it = tables_.find(path);
    if (it != tables_.end()) {
        return *it;
    }
    QHash<QString, QString> texts;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto entry = object.begin(); entry != object.end(); ++entry) {
            if (entry->isString()) {
                texts.insert(entry.key(), entry->toString());
            }
        }
    }
    return *tables_.insert(path, texts);
}

QString Bundle::platformLookup(const QString& key, const QString& table) {
    const QHash<QString, QString>& texts = stringTable(preferredLocalizations().value(0), table);
    auto it = texts.find(key);
    return it == texts.end() ? QString() : *it;
}

QString Bundle::safeLocalizedStringForKeyValueTable(const QString& key, const QString& value,
                                                    const QString& table) {
    QMutexLocker lock(&mutex_);
    const QString t = (table.isEmpty() || table == kDefaultTable) ? QString() : table;
    if (row_ == nullptr || row_->localization[0] == '\0') {
        row_ = &kLanguageRows[0];
    }
    const QString l = QString::fromLatin1(row_->localization);

    QString text;
    if (!t.isEmpty() && !(text = platformLookup(key, t)).isNull()) {
        return text;
    }
    if (l.isEmpty() && !(text = platformLookup(key, kDefaultTable)).isNull()) {
        return text;
    }
    if (!l.isEmpty()) {
        if (!t.isEmpty()) {
            const auto& texts = stringTable(l, t);
            if (auto it = texts.find(key); it != texts.end()) {
                return *it;
            }
        }
        const auto& texts = stringTable(l, kDefaultTable);
        if (auto it = texts.find(key); it != texts.end()) {
            return *it;
        }
    }
    return value;
}

QImage Bundle::imageNamed(const QString& name) {
    static QMutex cacheMutex;
    static QHash<QString, QImage> cache;  // kept for the life of the process
    const QString key = identifier_ + ':' + name;
    QMutexLocker lock(&cacheMutex);
    if (auto it = cache.find(key); it != cache.end()) {
        return *it;
    }
    // Only a file that is there is read: asked for a file that is not, the image reader looks
    // for it under every suffix of every image format, and loads each format's plugin to learn
    // them (the status item's icon waited for that at every launch). Only when none of the three
    // is there does the reader look further, as it always did.
    QImage image;
    const QString base = root_ + "/images/" + name;
    bool found = false;
    for (const QString& candidate : {base, base + ".png", base + ".svg"}) {
        if (QFileInfo(candidate).isFile()) {
            found = true;
            if (image.load(candidate)) {
                break;
            }
        }
    }
    if (!found) {
        image.load(base);
    }
    if (!image.isNull()) {
        cache.insert(key, image);
    }
    return image;
}
