#include "foundation/ShortCutRecorderStore.h"

#include "foundation/NotificationCenter.h"
#include "foundation/ShortCutKeys.h"

namespace {

// The four keys are asked on every key event: their texts are built once.
const QString kKeyCode = QLatin1String(ShortCutRecorderStore::kKeyCodeKey);
const QString kModifier = QLatin1String(ShortCutRecorderStore::kModifierKey);
const QString kVisualize = QLatin1String(ShortCutRecorderStore::kVisualizeKey);
const QString kMenuApply = QLatin1String(ShortCutRecorderStore::kMenuApplyKey);

ShortCutRecord defaultRecord() {
    return ShortCutRecord{ShortCutKeys::kKeyCodeTab, int(ShortCutKeys::kControlMask), QString(QChar(0x21E5)),
                          QString(QChar(0x0009))};
}

}  // namespace

bool ShortCutRecorderStore::isRegisteredShortCut(int keyCode, std::uint32_t modifier,
                                                 const Settings& settings) {
    const int storedKey = settings.integerForKey(kKeyCode);
    const int storedModifier = settings.integerForKey(kModifier);
    if (storedKey == keyCode && storedModifier != 0 && std::uint32_t(storedModifier) == modifier) {
        return true;
    }
    return isRegisteredShortCutAtMain(keyCode, modifier);
}

bool ShortCutRecorderStore::isRegisteredShortCutAtMain(int keyCode, std::uint32_t modifier) {
    return modifier == ShortCutKeys::kCommandMask &&
           (keyCode == ShortCutKeys::kKeyCodeQ || keyCode == ShortCutKeys::kKeyCodeComma);
}

std::uint32_t ShortCutRecorderStore::getFilteredModifierFromCocoaFlags(std::uint64_t flags) {
    return std::uint32_t(flags & ShortCutKeys::kModifierFilter);
}

bool ShortCutRecorderStore::isRegisteredQtShortCut(int qtKey, Qt::KeyboardModifiers modifiers,
                                                   const Settings& settings) {
    const std::optional<int> code = ShortCutKeys::macKeyCodeFromQtKey(qtKey, modifiers);
    if (!code) {
        return false;
    }
    return isRegisteredShortCut(*code, ShortCutKeys::maskFromQtModifiers(modifiers), settings);
}

ShortCutRecord ShortCutRecorderStore::getDefaultShortCut(bool onlyReturn, Settings& settings) {
    const ShortCutRecord record = defaultRecord();
    if (!onlyReturn) {
        settings.setValue(kKeyCode, record.keyCode);
        settings.setValue(kModifier, *record.modifier);
        settings.setValue(kVisualize, record.visualizeString);
        settings.setValue(kMenuApply, record.menuApplyString);
        settings.synchronize();
    }
    return record;
}

QString ShortCutRecorderStore::getCurrentShortCutString(const Settings& settings) {
    const QString apply = settings.stringForKey(kMenuApply);
    if (apply == QLatin1String(kUserDeleted)) {
        return {};
    }
    int modifier = settings.integerForKey(kModifier);
    QString visualize = settings.stringForKey(kVisualize);
    if (apply.isEmpty()) {
        // Nothing stored yet: the menu writes the default the first time it needs it.
        const ShortCutRecord def = defaultRecord();
        modifier = *def.modifier;
        visualize = def.visualizeString;
    } else if (modifier == 0) {
        // A key without a modifier never matches: it is shown as what it is, no hot key.
        return {};
    }
    return ShortCutKeys::modifierDisplayText(std::uint32_t(modifier)) + QStringLiteral("+ ") + visualize;
}

std::optional<ShortCutRecord> ShortCutRecorderStore::currentShortCut(const Settings& settings) {
    const QString apply = settings.stringForKey(kMenuApply);
    const int modifier = settings.integerForKey(kModifier);
    if (apply.isEmpty() || apply == QLatin1String(kUserDeleted) || modifier == 0) {
        return std::nullopt;
    }
    return ShortCutRecord{settings.integerForKey(kKeyCode), modifier, settings.stringForKey(kVisualize),
                          apply};
}

ShortCutRecorderStore::SaveResult ShortCutRecorderStore::saveShortCut(const ShortCutRecord& record,
                                                                      Settings& settings) {
    const int modifier = int(std::uint32_t(record.modifier.value_or(0)) & ShortCutKeys::kModifierFilter);
    if (modifier == 0) {
        removeShortCut(settings);
        return SaveResult::StoredAsNoHotKey;
    }
    settings.setValue(kKeyCode, record.keyCode);
    settings.setValue(kModifier, modifier);
    settings.setValue(kVisualize, record.visualizeString);
    settings.setValue(kMenuApply, record.menuApplyString);
    settings.synchronize();
    NotificationCenter::defaultCenter().post(QLatin1String(kUpdateMenuNotification));
    return SaveResult::Saved;
}

void ShortCutRecorderStore::removeShortCut(Settings& settings) {
    settings.remove(kKeyCode);
    settings.remove(kModifier);
    settings.remove(kVisualize);
    settings.setValue(kMenuApply, QLatin1String(kUserDeleted));
    settings.synchronize();
    NotificationCenter::defaultCenter().post(QLatin1String(kUpdateMenuNotification));
}
