// A service's life cycle: termination reaches the clients as a message before they are
// terminated, stopped and detached; opening is exclusive by default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/kit/Service.h"

using namespace kit;

namespace {

class Recording : public Service {
public:
    Recording(std::string name, std::vector<std::string>& log)
        : Service("Recording"), name_(std::move(name)), log_(log) {}
    bool start(Service* provider) override {
        log_.push_back(name_ + " start");
        return Service::start(provider);
    }
    void stop(Service* provider) override {
        log_.push_back(name_ + " stop");
        Service::stop(provider);
    }
    IOReturn message(uint32_t type, Service*, void*) override {
        if (type == kIOMessageServiceIsTerminated) {
            log_.push_back(name_ + " told terminated");
        }
        return kIOReturnSuccess;
    }
    void detach(Service* provider) override {
        log_.push_back(name_ + " detach");
        Service::detach(provider);
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(KitService, TerminationTellsTheClientsThenStopsAndDetachesThemOnce) {
    std::vector<std::string> log;
    auto provider = std::make_shared<Recording>("nub", log);
    auto driver = std::make_shared<Recording>("driver", log);
    ASSERT_TRUE(driver->attach(provider.get()));
    ASSERT_TRUE(driver->start(provider.get()));
    EXPECT_EQ(provider->clients().size(), 1u);
    std::weak_ptr<Service> weak = driver;
    driver.reset();  // the provider holds it while it is attached
    ASSERT_FALSE(weak.expired());

    EXPECT_TRUE(provider->terminate());
    EXPECT_FALSE(provider->terminate());
    EXPECT_EQ(log, (std::vector<std::string>{"driver start", "driver told terminated", "driver stop",
                                             "driver detach"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(provider->clients().empty());
    EXPECT_TRUE(provider->isInactive());
}

TEST(KitService, OpenIsExclusiveAndRefusedOnceInactive) {
    std::vector<std::string> log;
    auto provider = std::make_shared<Recording>("nub", log);
    auto a = std::make_shared<Recording>("a", log);
    auto b = std::make_shared<Recording>("b", log);
    EXPECT_TRUE(provider->open(a.get()));
    EXPECT_TRUE(provider->open(a.get()));
    EXPECT_FALSE(provider->open(b.get()));
    EXPECT_TRUE(provider->isOpen(a.get()));
    provider->close(a.get());
    EXPECT_FALSE(provider->isOpen(a.get()));
    EXPECT_TRUE(provider->open(b.get()));
    provider->close(b.get());
    provider->terminate();
    EXPECT_FALSE(provider->open(a.get()));
}

}  // namespace
