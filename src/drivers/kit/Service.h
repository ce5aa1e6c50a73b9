// A service of the driver kit: a node with a provider below it and clients above it, a life
// cycle (attach, start, stop, terminate, detach), messages from its provider, opening by
// clients under an arbitration lock, and a property table.
//
// A service is owned through std::shared_ptr: its provider holds its clients while they are
// attached, and every asynchronous transfer holds a reference on the driver that started it
// until its completion returned (retain()).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "drivers/kit/IOReturn.h"

namespace kit {

using PropertyValue = std::variant<int64_t, std::string>;
using PropertyTable = std::map<std::string, PropertyValue>;

class Service : public std::enable_shared_from_this<Service> {
public:
    explicit Service(std::string className);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    virtual ~Service();

    const std::string& className() const { return className_; }

    // Called by whoever matched `this` on `provider` (the driver host).
    virtual bool attach(Service* provider);
    virtual void detach(Service* provider);
    virtual bool start(Service* provider);
    virtual void stop(Service* provider);
    // Tells the clients the service is terminated, terminates them, then stops and detaches
    // this service. False when it was terminated already.
    virtual bool terminate(uint32_t options = 0);
    virtual bool willTerminate(Service* provider, uint32_t options);
    virtual bool didTerminate(Service* provider, uint32_t options, bool* defer);
    virtual IOReturn message(uint32_t type, Service* provider, void* argument);
    virtual IOReturn setProperties(const PropertyTable& properties);

    // Opening by clients, under the arbitration lock.
    bool open(Service* client, uint32_t options = 0, void* argument = nullptr);
    void close(Service* client, uint32_t options = 0);
    bool isOpen(const Service* client) const;

    void registerService();
    bool isRegistered() const;
    bool isInactive() const;
    Service* provider() const;
    std::vector<std::shared_ptr<Service>> clients() const;

    std::optional<PropertyValue> getProperty(const std::string& key) const;
    void setProperty(const std::string& key, PropertyValue value);

    // A reference on this service (what a transfer in flight holds).
    std::shared_ptr<Service> retain() { return shared_from_this(); }

protected:
    virtual bool handleOpen(Service* client, uint32_t options, void* argument);
    virtual void handleClose(Service* client, uint32_t options);
    virtual bool handleIsOpen(const Service* client) const;
    // Sends `type` to every attached client.
    void messageClients(uint32_t type, void* argument = nullptr);

private:
    const std::string className_;
    mutable std::recursive_mutex arbitration_;
    mutable std::mutex m_;  // the fields below
    std::shared_ptr<Service> provider_;
    std::vector<std::shared_ptr<Service>> clients_;
    std::vector<const Service*> openedBy_;
    PropertyTable properties_;
    bool registered_ = false;
    bool inactive_ = false;
    bool started_ = false;
};

}  // namespace kit
