#include "kms/HIDListener.h"

#include <QMetaObject>
#include <algorithm>
#include <string>

#include "foundation/ScanCode.h"
#include "foundation/VynDeskLogger.h"
#include "platform/x11input/X11RawKeyboard.h"

namespace {

constexpr quint32 kKeyboardPage = 7;
constexpr quint32 kVendorPage = 0xFF;
constexpr quint32 kFnUsage = 3;
constexpr quint32 kRolloverUsage = 1;
constexpr quint32 kAllBitsUsage = 0xFFFFFFFFu;

}  // namespace

HIDListener& HIDListener::sharedInstance() {
    return *sharedPointer();
}

std::shared_ptr<HIDListener> HIDListener::sharedPointer() {
    // Kept for the process: the sessions and the main controller refer to it until the end.
    static const std::shared_ptr<HIDListener> instance = MTOperator::create<HIDListener>();
    return instance;
}

HIDListener::HIDListener() = default;
HIDListener::~HIDListener() = default;

void HIDListener::addDelegate(HIDListenerDelegate* delegate) {
    if (delegate && std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end()) {
        delegates_.push_back(delegate);
    }
}

void HIDListener::removeDelegate(HIDListenerDelegate* delegate) {
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

void HIDListener::deviceDidRecieveInput(quint32 usagePage, quint32 usage, qint64 value) {
    if (usage != kFnUsage && usagePage != kVendorPage && usagePage != kKeyboardPage) {
        return;
    }
    if (usage == kAllBitsUsage || (usage == kRolloverUsage && usagePage != kVendorPage)) {
        return;
    }
    const int scanCode = int(ScanCode::scanCodeWithUsage(usage));
    // A delegate may remove itself (its session stopping) while it is called.
    const std::vector<HIDListenerDelegate*> listeners = delegates_;
    for (HIDListenerDelegate* d : listeners) {
        if (std::find(delegates_.begin(), delegates_.end(), d) == delegates_.end()) {
            continue;
        }
        if (value != 0) {
            d->hidListenerKeyDownForKeyWithScanCode(this, scanCode);
        } else {
            d->hidListenerKeyUpForKeyWithScanCode(this, scanCode);
        }
    }
}

void HIDListener::exeStart() {
    keyboard_ = std::make_unique<X11RawKeyboard>();
    const quint64 run = ++generation_;
    std::string error;
    const bool opened = keyboard_->start(
        [this, run](const X11RawKey& key) {
            QMetaObject::invokeMethod(
                this,
                [this, run, key] {
                    if (run == generation_) {
                        deviceDidRecieveInput(key.usagePage, key.usage, key.value);
                    }
                },
                Qt::QueuedConnection);
        },
        &error);
    if (!opened) {
        keyboard_.reset();
        VYN_LOG("The raw keyboard cannot be read: %s", error.c_str());
        stopWithError(Error{QStringLiteral("X11RawKeyboard"), -1, QString::fromStdString(error)});
        return;
    }
    didStart();
}

void HIDListener::exeStop() {
    ++generation_;
    if (keyboard_) {
        keyboard_->stop();
        keyboard_.reset();
    }
}
