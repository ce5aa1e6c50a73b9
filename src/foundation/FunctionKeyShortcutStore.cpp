#include "foundation/FunctionKeyShortcutStore.h"

#include <mutex>
#include <vector>

#include "foundation/FunctionCodeTable.h"
#include "foundation/Localized.h"
#include "foundation/PhoneKeyDefaults.h"

namespace {

// The functions offered, in their order, with the phone key codes the key paths send. The store's
// codes are the ones every reader uses; the shortcut windows take them from here. The preferences
// popup's function-key editor has codes of its own for Menu, Home and Fast forward (73, 71, 159:
// kPopupFunctionCodes in SettingPopup.cpp), which it stores as they are.
constexpr FunctionCode kStoreFunctionCodes[] = {
    {"TLK_SETTING_SHOW_HIDE_STATUS_BAR", 143},
    {"TLK_SETTING_HOME", 172},
    {"TLK_SETTING_BACK", 158},
    {"TLK_SETTING_MENU", 127},
    {"TLK_SETTING_SEARCH", 217},
    {"TLK_SETTING_CALL", 169},
    {"TLK_SETTING_INTERNET", 150},
    {"TLK_SETTING_PLAY_PAUSE_MUSIC", 164},
    {"TLK_SETTING_PREV", 165},
    {"TLK_SETTING_NEXT", 163},
    {"TLK_SETTING_REWIND", 168},
    {"TLK_SETTING_FAST_FORWARD", 208},
    {"TLK_SETTING_VOLUME_UP", 115},
    {"TLK_SETTING_VOLUME_DOWN", 114},
    {"TLK_SETTING_ENABLE_DISABLE_KMS", FunctionKeyShortcutStore::kToggleKMSCode},
    {"TLK_SETTING_ENABLE_DISABLE_PTL", FunctionKeyShortcutStore::kTogglePTLCode},
};

struct Listeners {
    std::mutex mutex;
    int nextId = 1;
    std::vector<std::pair<int, std::function<void()>>> entries;
};

Listeners& listeners() {
    static Listeners* l = new Listeners;  // lives as long as the process
    return *l;
}

QStringList toggleKeys() {
    return {QLatin1String(FunctionKeyShortcutStore::TLEnableOrDisableKMS),
            QLatin1String(FunctionKeyShortcutStore::TLEnableOrDisablePTL)};
}

}  // namespace

QStringList FunctionKeyShortcutStore::hotKeySettingsKeys() {
    QStringList keys{QLatin1String(PhoneKeyDefaults::kRightMouseButtonKey),
                     QLatin1String(PhoneKeyDefaults::kMouseWheelButtonKey)};
    for (int i = 1; i <= 12; ++i) {
        keys << QStringLiteral("F%1").arg(i);
    }
    return keys;
}

QString FunctionKeyShortcutStore::hotKeyDisplayText(const QString& settingsKey) {
    if (settingsKey == QLatin1String(PhoneKeyDefaults::kRightMouseButtonKey)) {
        return localized("TLK_SETTING_RIGHT_MOUSE");
    }
    if (settingsKey == QLatin1String(PhoneKeyDefaults::kMouseWheelButtonKey)) {
        return localized("TLK_SETTING_MOUSE_WHEEL");
    }
    return settingsKey;
}

int FunctionKeyShortcutStore::functionKeyCode(int number, const Settings& settings) {
    return settings.integerForKey(QStringLiteral("F%1").arg(number));
}

QList<int> FunctionKeyShortcutStore::functionCodes() {
    QList<int> codes;
    for (const FunctionCode& f : kStoreFunctionCodes) {
        codes << f.code;
    }
    return codes;
}

QMap<QString, int> FunctionKeyShortcutStore::getMappingFunctionViaScanCode() {
    return functionCodesByText(kStoreFunctionCodes,
                               [](const char* key) { return localized(QString::fromLatin1(key)); });
}

QString FunctionKeyShortcutStore::getFunctionName(int code) {
    return functionTextOf(kStoreFunctionCodes, code,
                          [](const char* key) { return localized(QString::fromLatin1(key)); });
}

bool FunctionKeyShortcutStore::isMouseButtonFunction(int code) {
    return code == 172 || code == 127 || code == 158 || code == 217;
}

void FunctionKeyShortcutStore::updateHotKeysWithRecorValue(const std::optional<ShortcutRecord>& record,
                                                           Settings& settings) {
    const QStringList hotKeys = hotKeySettingsKeys();
    for (const QString& key : hotKeys) {
        settings.remove(key);
    }
    if (!record) {
        return;
    }
    for (const QString& key : hotKeys + toggleKeys()) {
        const auto it = record->find(key);
        if (it != record->end()) {
            settings.setValue(key, *it);
        } else {
            settings.remove(key);
        }
    }
    settings.synchronize();

    std::vector<std::function<void()>> toCall;
    {
        std::lock_guard lock(listeners().mutex);
        for (const auto& [id, fn] : listeners().entries) {
            toCall.push_back(fn);
        }
    }
    for (const auto& fn : toCall) {
        fn();
    }
}

ShortcutRecord FunctionKeyShortcutStore::getHotKeyRegistered(const Settings& settings) {
    ShortcutRecord record;
    for (const QString& key : hotKeySettingsKeys() + toggleKeys()) {
        if (settings.hasUserValue(key)) {
            record.insert(key, settings.integerForKey(key));
        }
    }
    return record;
}

int FunctionKeyShortcutStore::addReloadListener(std::function<void()> listener) {
    std::lock_guard lock(listeners().mutex);
    const int id = listeners().nextId++;
    listeners().entries.emplace_back(id, std::move(listener));
    return id;
}

void FunctionKeyShortcutStore::removeReloadListener(int id) {
    std::lock_guard lock(listeners().mutex);
    auto& entries = listeners().entries;
    std::erase_if(entries, [id](const auto& e) { return e.first == id; });
}
