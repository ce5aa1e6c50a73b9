// usb_watch: a second program that watches devices come and go on the bus UsbBus chooses
// (the simulated bus when TV_USB_SIMBUS is set, else libusb), one line per event:
//   present|added|removed dev=N vid=XXXX pid=XXXX loc=0xXXXXXXXX speed=S conn=yes|no
// It runs until stdin closes, so a test stops it by closing the pipe.
#include <cstdio>
#include <mutex>

#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbIds.h"
#include "platform/usb/UsbWorkerThread.h"

namespace {

std::mutex outM;

void print(const char* what, const usb::UsbDeviceInfo& d) {
    const bool conn = d.findInterface(CONN_USB_INTERFACE_CLASS, CONN_USB_INTERFACE_SUBCLASS,
                                      CONN_USB_INTERFACE_PROTOCOL) != nullptr;
    std::lock_guard lock(outM);
    std::printf("%s dev=%u vid=%04x pid=%04x loc=0x%08x speed=%d conn=%s\n", what, d.deviceId,
                d.descriptor.idVendor, d.descriptor.idProduct, d.locationId, int(d.speed),
                conn ? "yes" : "no");
    std::fflush(stdout);
}

class Printer : public usb::UsbBusDelegate {
public:
    void usbDeviceAdded(const usb::UsbDeviceInfo& d) override { print("added", d); }
    void usbDeviceRemoved(const usb::UsbDeviceInfo& d) override { print("removed", d); }
};

}  // namespace

int main() {
    usb::UsbWorkerThread worker;
    worker.start();
    Printer printer;
    auto bus = usb::UsbBus::createDefault();
    if (int st = bus->start(&printer, worker.executor()); st != usb::kUsbOk) {
        std::fprintf(stderr, "usb_watch: cannot start the %s bus: %s\n", bus->backendName(),
                     usb::statusText(st));
        return 1;
    }
    for (const auto& d : bus->devices()) {
        print("present", d);
    }
    {
        std::lock_guard lock(outM);
        std::printf("watching %s\n", bus->backendName());
        std::fflush(stdout);
    }
    while (std::fgetc(stdin) != EOF) {
    }
    bus->stop();
    worker.stop();
    return 0;
}
