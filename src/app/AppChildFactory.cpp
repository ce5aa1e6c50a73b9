#include "app/AppChildFactory.h"

#include "app/CRMLogController.h"
#include "app/LaunchServices.h"
#include "app/LoomWireMainController.h"
#include "app/MTSystemInfo.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynUtility.h"
#include "mainchannel/MCCommunicator.h"

class AppChildFactory::Defaults : public MCUserDefaults {
public:
    explicit Defaults(Settings& settings) : settings_(settings) {}
    QVariant value(const QString& key) const override { return settings_.value(key); }
    void setValue(const QString& key, const QVariant& value) override { settings_.setValue(key, value); }
    void remove(const QString& key) override { settings_.remove(key); }

private:
    Settings& settings_;
};

class AppChildFactory::SystemInfo : public MCSystemInfo {
public:
    QString hostName() const override { return MTSystemInfo::hostName(); }
    QString macAddressWithIpAddressDelimeter(const QString& ipAddress,
                                             const QString& delimiter) const override {
        return MTSystemInfo::macAddressWithIpAddressDelimeter(ipAddress, delimiter);
    }
    QString operatingSystemVersionString() const override { return MTSystemInfo::systemVersion(); }
    QString applicationShortVersion() const override { return VynUtility::getVynVersion(); }
};

// The main controller's side of the channel's calls; one per channel, bound to the controller.
class AppChildFactory::MainControllerServices : public MCMainControllerServices {
public:
    LoomWireMainController* controller = nullptr;
    void gracefullyStopWithTimeout(double seconds) override {
        if (controller) {
            controller->gracefullyStopWithTimeout(seconds);
        }
    }
    void setDeviceHotspotStatus(bool on) override {
        if (controller) {
            controller->setDeviceHotspotStatus(on ? 1 : 0);
        }
    }
    bool isHotspotWorking() const override { return controller && controller->isHotspotWorking(); }
    void setIsHotspotWorking(bool v) override {
        if (controller) {
            controller->setIsHotspotWorking(v);
        }
    }
    void setStartAtLogin(bool enabled) override {
        StartAtLoginController::sharedInstance().setStartAtLogin(enabled);
    }
    void didUseFunctionWithType(const QString& type) override {
        CRMLogController::sharedInstance().didUseFunctionWithType(type);
    }
};

namespace {
class CommunicatorChannel : public LoomWireMainChannel {
public:
    explicit CommunicatorChannel(std::shared_ptr<MCCommunicator> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<MTOperator> channelOperator() const override { return channel_; }
    void enableKMS() override { channel_->enableKMS(); }
    void enablePTL() override { channel_->enablePTL(); }
    void enablePTLMulti() override { channel_->enablePTLMulti(); }
    void replyToSetPTLModeRequest() override { channel_->replyToSetPTLModeRequest(); }
    void postFinishApp() override { channel_->postFinishApp(); }

private:
    std::shared_ptr<MCCommunicator> channel_;
};
}  // namespace

AppChildFactory::AppChildFactory(Settings& settings)
    : settings_(settings),
      defaults_(std::make_unique<Defaults>(settings)),
      systemInfo_(std::make_unique<SystemInfo>()),
      mainControllerServices_(std::make_unique<MainControllerServices>()) {
    channelServices_.userDefaults = defaults_.get();
    channelServices_.systemInfo = systemInfo_.get();
    channelServices_.mainController = mainControllerServices_.get();
}

AppChildFactory::~AppChildFactory() = default;

std::unique_ptr<LoomWireMainChannel> AppChildFactory::makeMainChannel(
    const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) {
    if (!record) {
        return nullptr;
    }
    mainControllerServices_->controller = &controller;
    auto channel = MTOperator::create<MCCommunicator>(record, servicesOfChannel(controller));
    // The channel's named notifications (the phone's support for the duplicate-name question,
    // its drag-and-drop id, the app icons that arrived) go to the application's centre, where the
    // main controller, the keyboard/mouse mode and the dashboard observe them.
    QObject::connect(channel.get(), &MCCommunicator::notificationPosted, channel.get(),
                     [](const QString& name, const QVariantMap& userInfo) {
                         NotificationCenter::defaultCenter().post(name, {}, userInfo);
                     });
    return std::make_unique<CommunicatorChannel>(std::move(channel));
}

MCServices AppChildFactory::servicesOfChannel(LoomWireMainController& controller) const {
    MCServices services = channelServices_;
    services.delegate = &controller;
    return services;
}

std::unique_ptr<LoomWirePTLController> AppChildFactory::makePTLController(
    const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) {
    return ptlMaker_ ? ptlMaker_(record, controller) : nullptr;
}

std::unique_ptr<LoomWireKMSController> AppChildFactory::makeKMSController(
    const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) {
    return kmsMaker_ ? kmsMaker_(record, controller) : nullptr;
}
