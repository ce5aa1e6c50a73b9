#include "drivers/kit/Service.h"

#include <algorithm>

#include "platform/usb/UsbTypes.h"

namespace kit {

IOReturn ioReturnFromUsb(int usbStatus) {
    switch (usbStatus) {
        case usb::kUsbOk:
            return kIOReturnSuccess;
        case usb::kUsbIoError:
            return kIOReturnIOError;
        case usb::kUsbCancelled:
            return kIOReturnAborted;
        case usb::kUsbNoDevice:
            return kIOReturnNoDevice;
        case usb::kUsbTimeout:
            return kIOUSBTransactionTimeout;
        case usb::kUsbStall:
            return kIOUSBPipeStalled;
        default:
            return kIOReturnError;
    }
}

Service::Service(std::string className) : className_(std::move(className)) {}

Service::~Service() = default;

bool Service::attach(Service* provider) {
    if (!provider) {
        return false;
    }
    auto self = shared_from_this();
    {
        std::lock_guard held(m_);
        provider_ = provider->shared_from_this();
    }
    std::lock_guard held(provider->m_);
    provider->clients_.push_back(self);
    return true;
}

void Service::detach(Service* provider) {
    if (!provider) {
        return;
    }
    std::shared_ptr<Service> keep = shared_from_this();  // the provider's reference may be the last but one
    {
        std::lock_guard held(provider->m_);
        auto& c = provider->clients_;
        c.erase(std::remove(c.begin(), c.end(), keep), c.end());
    }
    std::lock_guard held(m_);
    if (provider_.get() == provider) {
        provider_.reset();
    }
}

bool Service::start(Service* /*provider*/) {
    std::lock_guard held(m_);
    started_ = true;
    return true;
}

void Service::stop(Service* /*provider*/) {
    std::lock_guard held(m_);
    started_ = false;
}

bool Service::terminate(uint32_t options) {
    auto keep = shared_from_this();
    std::shared_ptr<Service> provider;
    std::vector<std::shared_ptr<Service>> clients;
    bool started;
    {
        std::lock_guard held(m_);
        if (inactive_) {
            return false;
        }
        inactive_ = true;
        provider = provider_;
        clients = clients_;
        started = started_;
    }
    for (const auto& c : clients) {
        c->message(kIOMessageServiceIsTerminated, this, nullptr);
    }
    if (provider) {
        willTerminate(provider.get(), options);
    }
    for (const auto& c : clients) {
        c->terminate(options);
    }
    if (provider) {
        bool defer = false;
        didTerminate(provider.get(), options, &defer);
        if (started) {
            stop(provider.get());
        }
        if (provider->isOpen(this)) {
            provider->close(this);
        }
        detach(provider.get());
    }
    return true;
}

bool Service::willTerminate(Service*, uint32_t) {
    return true;
}

bool Service::didTerminate(Service*, uint32_t, bool* defer) {
    if (defer) {
        *defer = false;
    }
    return true;
}

IOReturn Service::message(uint32_t, Service*, void*) {
    return kIOReturnUnsupported;
}

IOReturn Service::setProperties(const PropertyTable&) {
    return kIOReturnUnsupported;
}

bool Service::open(Service* client, uint32_t options, void* argument) {
    std::lock_guard held(arbitration_);
    if (isInactive()) {
        return false;
    }
    return handleOpen(client, options, argument);
}

void Service::close(Service* client, uint32_t options) {
    std::lock_guard held(arbitration_);
    if (handleIsOpen(client)) {
        handleClose(client, options);
    }
}

bool Service::isOpen(const Service* client) const {
    std::lock_guard held(arbitration_);
    return handleIsOpen(client);
}

// By default one client at a time.
bool Service::handleOpen(Service* client, uint32_t, void*) {
    std::lock_guard held(m_);
    if (!client || (!openedBy_.empty() && openedBy_.front() != client)) {
        return false;
    }
    if (openedBy_.empty()) {
        openedBy_.push_back(client);
    }
    return true;
}

void Service::handleClose(Service* client, uint32_t) {
    std::lock_guard held(m_);
    openedBy_.erase(std::remove(openedBy_.begin(), openedBy_.end(), client), openedBy_.end());
}

bool Service::handleIsOpen(const Service* client) const {
    std::lock_guard held(m_);
    if (!client) {
        return !openedBy_.empty();
    }
    return std::find(openedBy_.begin(), openedBy_.end(), client) != openedBy_.end();
}

void Service::messageClients(uint32_t type, void* argument) {
    for (const auto& c : clients()) {
        c->message(type, this, argument);
    }
}

void Service::registerService() {
    std::lock_guard held(m_);
    registered_ = true;
}

bool Service::isRegistered() const {
    std::lock_guard held(m_);
    return registered_;
}

bool Service::isInactive() const {
    std::lock_guard held(m_);
    return inactive_;
}

Service* Service::provider() const {
    std::lock_guard held(m_);
    return provider_.get();
}

std::vector<std::shared_ptr<Service>> Service::clients() const {
    std::lock_guard held(m_);
    return clients_;
}

std::optional<PropertyValue> Service::getProperty(const std::string& key) const {
    std::lock_guard held(m_);
    auto it = properties_.find(key);
    if (it == properties_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Service::setProperty(const std::string& key, PropertyValue value) {
    std::lock_guard held(m_);
    properties_[key] = std::move(value);
}

}  // namespace kit
