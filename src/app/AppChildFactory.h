// The composition's child factory: the real main channel (MCCommunicator) with its services
// filled from the application core. The screen-sharing and keyboard/mouse controllers are not
// part of this build yet: their factories answer null until those subsystems are composed
// (setPTLMaker / setKMSMaker).
#pragma once

#include <functional>
#include <memory>

#include "app/LoomWireServices.h"

class Settings;

class AppChildFactory : public LoomWireChildFactory {
public:
    using PTLMaker = std::function<std::unique_ptr<LoomWirePTLController>(
        const std::shared_ptr<MCConnectionRecord>&, LoomWireMainController&)>;
    using KMSMaker = std::function<std::unique_ptr<LoomWireKMSController>(
        const std::shared_ptr<MCConnectionRecord>&, LoomWireMainController&)>;

    explicit AppChildFactory(Settings& settings);
    ~AppChildFactory() override;

    void setPTLMaker(PTLMaker maker) { ptlMaker_ = std::move(maker); }
    void setKMSMaker(KMSMaker maker) { kmsMaker_ = std::move(maker); }
    // Further services of the main channel that other subsystems provide when composed.
    MCServices& channelServices() { return channelServices_; }
    // The services a main channel of `controller` is made with.
    MCServices servicesOfChannel(LoomWireMainController& controller) const;

    std::unique_ptr<LoomWireMainChannel> makeMainChannel(const std::shared_ptr<MCConnectionRecord>& record,
                                                         LoomWireMainController& controller) override;
    std::unique_ptr<LoomWirePTLController> makePTLController(
        const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) override;
    std::unique_ptr<LoomWireKMSController> makeKMSController(
        const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) override;

private:
    class Defaults;
    class SystemInfo;
    class MainControllerServices;

    Settings& settings_;
    std::unique_ptr<Defaults> defaults_;
    std::unique_ptr<SystemInfo> systemInfo_;
    std::unique_ptr<MainControllerServices> mainControllerServices_;
    MCServices channelServices_;
    PTLMaker ptlMaker_;
    KMSMaker kmsMaker_;
};
