// The application bundle's resources: localised texts and named images.
//
// A bundle is a folder (or a Qt resource prefix) laid out as
//   <root>/strings/<localisation>/<Table>.json   a flat JSON object of key -> text
//   <root>/images/<name>[.png|.svg]
// with "en" as the development localisation. Texts are looked up through
// safeLocalizedStringForKeyValueTable(), which falls back table by table and finally to the
// text the caller gives, so a missing translation never shows an empty string.
#pragma once

#include <QHash>
#include <QImage>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <QStringList>

// One row of the language table: when the user's locale matches country and language and a
// localisation of the bundle names both, texts come from `localization` whatever the user's
// preferred languages say.
struct LanguageRow {
    const char* name;
    const char* country;
    const char* language;
    const char* localization;  // empty: the bundle's own choice
};

class Bundle {
public:
    static constexpr const char* kDefaultTable = "Localizable";

    Bundle(QString root, QString identifier, QString developmentLocalization = QStringLiteral("en"));

    // The application's bundle (resource root ":/bundle", or $TV_BUNDLE_DIR when set).
    // The first call chooses the language row for the process.
    static Bundle& mainBundleEx();

    // The localised text of `key`; `value` when no source has it. An empty table or
    // "Localizable" means the default table.
    QString safeLocalizedStringForKeyValueTable(const QString& key, const QString& value,
                                                const QString& table = {});

    // The image of a resource name, cached for the process under "identifier:name".
    QImage imageNamed(const QString& name);

    // Localisations present in the bundle, sorted.
    QStringList localizations() const;
    // The bundle's localisations in the order the user prefers them (development localisation
    // when none matches).
    QStringList preferredLocalizations(const QStringList& uiLanguages = QLocale().uiLanguages()) const;

    // Chooses the language row for `locale` (see LanguageRow); logs what it found.
    void chooseLanguageRow(const QLocale& locale = QLocale());
    const LanguageRow& languageRow() const;

    const QString& identifier() const { return identifier_; }

private:
    // Texts of one table of one localisation, read once and cached.
    const QHash<QString, QString>& stringTable(const QString& localization, const QString& table);
    QString platformLookup(const QString& key, const QString& table);

    QString root_;
    QString identifier_;
    QString developmentLocalization_;
    const LanguageRow* row_ = nullptr;
    QMutex mutex_;
    QHash<QString, QHash<QString, QString>> tables_;
};
