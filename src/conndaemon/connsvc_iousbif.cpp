// The production USB seam of the daemon over UsbBus: the phone's vendor interface opened for
// bulk transfers on its first bulk OUT and first bulk IN endpoint, and the bus's arrivals and
// removals of such interfaces. Notifications run on the daemon's notification thread, bulk
// completions on the backend's own thread.
#include <cstring>
#include <map>
#include <mutex>

#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_iousbif.h"
#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbIds.h"

namespace {

constexpr unsigned kControlTimeoutMs = 1000;

class UsbBusInterface final : public ConnsvcUsbInterface {
public:
    UsbBusInterface(std::shared_ptr<usb::UsbDeviceHandle> handle, std::uint8_t number, std::uint8_t out,
                    std::uint8_t in)
        : handle_(std::move(handle)), number_(number), out_(out), in_(in) {}
    ~UsbBusInterface() override { Close(); }

    int WritePipeAsync(Buffer data, Completion done) override {
        return handle_->submitBulk(out_, std::move(data),
                                   [done = std::move(done)](usb::UsbTransferResult&& r) {
                                       done(r.status, r.actualLength, std::move(r.buffer));
                                   });
    }

    int ReadPipeAsync(Buffer buffer, Completion done) override {
        const std::size_t size = buffer.size();
        return handle_->submitBulk(
            in_, std::move(buffer), [size, done = std::move(done)](usb::UsbTransferResult&& r) {
                const std::size_t n = std::min({r.actualLength, size, r.buffer.size()});
                done(r.status, r.status == usb::kUsbOk ? n : 0, std::move(r.buffer));
            });
    }

    void Close() override {
        std::call_once(closed_, [this] {
            handle_->releaseInterface(number_);
            handle_->close();
        });
    }

private:
    std::shared_ptr<usb::UsbDeviceHandle> handle_;
    std::uint8_t number_, out_, in_;
    std::once_flag closed_;
};

class UsbBusHost final : public ConnsvcUsbHost, public usb::UsbBusDelegate {
public:
    long Start() override {
        bus_ = usb::UsbBus::createDefault();
        if (!bus_)
            return -1;
        const int st = bus_->start(this, Global.Usb.NotificationRunLoop.executor());
        if (st != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbBus (%s) start failed: %s", bus_->backendName(),
                  usb::statusText(st));
            bus_.reset();
            return -1;
        }
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "UsbBus backend %s", bus_->backendName());
        return 0;
    }

    void Stop() override {
        if (bus_)
            bus_->stop();
    }

    std::vector<ConnsvcUsbInterfaceInfo> Interfaces(std::uint16_t vendorId) override {
        std::vector<ConnsvcUsbInterfaceInfo> out;
        if (!bus_)
            return out;
        for (const auto& d : bus_->devices())
            collect(d, vendorId, out);
        return out;
    }

    void SetEventHandler(std::uint16_t vendorId, EventHandler handler) override {
        std::lock_guard g(lock_);
        vendorId_ = vendorId;
        handler_ = std::move(handler);
    }

    int GetStringDescriptor(std::uint32_t locationId, std::uint8_t index, std::uint16_t languageId,
                            std::uint8_t* out, std::size_t size, std::size_t* got) override {
        auto handle = openByLocation(locationId);
        if (!handle)
            return usb::kUsbNoDevice;
        std::vector<std::uint8_t> d;
        const int st =
            handle->getStringDescriptor(index, languageId, d, kControlTimeoutMs,
                                        static_cast<std::uint16_t>(std::min<std::size_t>(size, 255)));
        handle->close();
        if (st != usb::kUsbOk)
            return st;
        const std::size_t n = std::min(size, d.size());
        std::memcpy(out, d.data(), n);
        if (got)
            *got = n;
        return 0;
    }

    std::shared_ptr<ConnsvcUsbInterface> Open(std::uint32_t locationId,
                                              std::uint8_t interfaceNumber) override {
        if (!bus_)
            return nullptr;
        for (const auto& d : bus_->devices()) {
            if (d.locationId != locationId)
                continue;
            const auto* out =
                d.findEndpoint(interfaceNumber, usb::UsbTransferType::Bulk, usb::UsbDirection::Out);
            const auto* in =
                d.findEndpoint(interfaceNumber, usb::UsbTransferType::Bulk, usb::UsbDirection::In);
            if (!out || !in) {
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "No Ep");
                return nullptr;
            }
            int st = 0;
            // Bulk completions run on the backend's own thread, where the bus handed them over:
            // they only move bytes into the read ring and count what left; the phone's reader,
            // woken for the bytes, reads the pipe again. Posting every completion to a thread of
            // its own first cost the phone's data one more thread switch.
            auto handle = bus_->open(
                d.deviceId, [](std::function<void()> work) { work(); }, &st);
            if (!handle) {
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "USBInterfaceOpen failed %d", st);
                return nullptr;
            }
            if ((st = handle->claimInterface(interfaceNumber)) != 0) {
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "USBInterfaceOpen failed %d", st);
                handle->close();
                return nullptr;
            }
            return std::make_shared<UsbBusInterface>(std::move(handle), interfaceNumber, out->address,
                                                     in->address);
        }
        return nullptr;
    }

    void usbDeviceAdded(const usb::UsbDeviceInfo& info) override { notify(kArrival, info); }
    void usbDeviceRemoved(const usb::UsbDeviceInfo& info) override { notify(kRemoval, info); }

private:
    static void collect(const usb::UsbDeviceInfo& d, std::uint16_t vendorId,
                        std::vector<ConnsvcUsbInterfaceInfo>& out) {
        if (d.descriptor.idVendor != vendorId)
            return;
        for (const auto& itf : d.configuration.interfaces) {
            if (itf.alternateSetting != 0 || itf.interfaceClass != CONN_USB_INTERFACE_CLASS ||
                itf.interfaceSubClass != CONN_USB_INTERFACE_SUBCLASS ||
                itf.interfaceProtocol != CONN_USB_INTERFACE_PROTOCOL)
                continue;
            ConnsvcUsbInterfaceInfo i;
            i.VendorId = d.descriptor.idVendor;
            i.ProductId = d.descriptor.idProduct;
            i.LocationId = d.locationId;
            i.InterfaceNumber = itf.number;
            i.InterfaceClass = itf.interfaceClass;
            i.InterfaceSubClass = itf.interfaceSubClass;
            i.InterfaceProtocol = itf.interfaceProtocol;
            i.Speed = static_cast<int>(d.speed);
            if (const auto* ep =
                    d.findEndpoint(itf.number, usb::UsbTransferType::Bulk, usb::UsbDirection::In))
                i.BulkInMaxPacketSize = ep->maxPacketSize;
            if (const auto* ep =
                    d.findEndpoint(itf.number, usb::UsbTransferType::Bulk, usb::UsbDirection::Out))
                i.BulkOutMaxPacketSize = ep->maxPacketSize;
            i.SerialNumberIndex = d.descriptor.iSerialNumber;
            out.push_back(i);
        }
    }

    std::shared_ptr<usb::UsbDeviceHandle> openByLocation(std::uint32_t locationId) {
        if (!bus_)
            return nullptr;
        for (const auto& d : bus_->devices()) {
            if (d.locationId == locationId)
                return bus_->open(d.deviceId, Global.Usb.CompletionRunLoop.executor());
        }
        return nullptr;
    }

    void notify(EventType type, const usb::UsbDeviceInfo& info) {
        EventHandler h;
        std::uint16_t vid;
        {
            std::lock_guard g(lock_);
            h = handler_;
            vid = vendorId_;
        }
        if (!h)
            return;
        std::vector<ConnsvcUsbInterfaceInfo> found;
        collect(info, vid, found);
        for (const auto& i : found)
            h(type, i);
    }

    std::unique_ptr<usb::UsbBus> bus_;
    std::mutex lock_;
    std::uint16_t vendorId_ = 0;
    EventHandler handler_;
};

}  // namespace

std::shared_ptr<ConnsvcUsbHost> Connsvc_IOUSBIF_CreateHost() {
    return std::make_shared<UsbBusHost>();
}
