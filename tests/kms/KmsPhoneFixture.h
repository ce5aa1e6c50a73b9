// What the controller tests against the simulated phone start from: the phone's keyboard/mouse
// channel in this process on free ports of 127.0.0.1, and a controller that reaches it as over a
// USB forward.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <memory>
#include <type_traits>

#include "kms/KMSController.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"

namespace kmstest {

// A phone behind a USB forward: no pointer socket. No heartbeat, so that what the phone records
// is what the test did.
inline phonesim::kms::PhoneKmsOptions usbPhoneOptions() {
    phonesim::kms::PhoneKmsOptions options;
    options.pointerSocket = false;
    options.heartbeatMs = 0;
    return options;
}

// Makes the phone and has it listen. A failure says why it could not listen.
inline ::testing::AssertionResult startPhone(std::unique_ptr<phonesim::kms::PhoneKms>& phone,
                                             const phonesim::kms::PhoneKmsOptions& options) {
    phone = std::make_unique<phonesim::kms::PhoneKms>(options);
    if (!phone->listen()) {
        return ::testing::AssertionFailure()
               << "the phone cannot listen: " << qPrintable(phone->listenError());
    }
    return ::testing::AssertionSuccess();
}

// The same, and each record line the phone writes is appended to `lines`, as text or as the bytes
// it wrote.
template <typename Lines>
::testing::AssertionResult startPhone(std::unique_ptr<phonesim::kms::PhoneKms>& phone,
                                      const phonesim::kms::PhoneKmsOptions& options, Lines* lines) {
    ::testing::AssertionResult started = startPhone(phone, options);
    if (started && lines) {
        QObject::connect(phone.get(), &phonesim::kms::PhoneKms::recordLine, [lines](const QByteArray& line) {
            if constexpr (std::is_same_v<Lines, QStringList>) {
                *lines << QString::fromUtf8(line);
            } else {
                *lines << line;
            }
        });
    }
    return started;
}

// The controller's settings for reaching `phone`; a test adds its own before making it.
inline KMSControllerConfig controllerConfig(const phonesim::kms::PhoneKms& phone) {
    KMSControllerConfig config;
    config.communicator.mainPort = phone.mainPort();
    config.communicator.filePort = phone.filePort();
    config.communicator.hostOverride = QStringLiteral("127.0.0.1");
    return config;
}

// A controller on a USB connection whose forwards all lead to 127.0.0.1. `services` outlives it.
inline std::shared_ptr<KMSController> makeController(KMSControllerServices* services,
                                                     const KMSControllerConfig& config) {
    return MTOperator::create<KMSController>(std::make_shared<LoopbackRecord>(), services, config);
}

}  // namespace kmstest
