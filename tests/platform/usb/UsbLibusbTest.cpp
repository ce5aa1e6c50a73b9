// The libusb backend, as far as a machine without a phone can check it: status mapping,
// location ids, and start/stop/open failing cleanly.
#include <gtest/gtest.h>
#include <libusb.h>

#include "UsbTestSupport.h"
#include "platform/usb/LibusbBus.h"

using namespace usb;

TEST(UsbLibusb, MapsLibusbStatusesToOurs) {
    struct Case {
        int libusb;
        int ours;
    };
    for (const Case c : {Case{LIBUSB_SUCCESS, kUsbOk}, Case{LIBUSB_ERROR_IO, kUsbIoError},
                         Case{LIBUSB_ERROR_NO_DEVICE, kUsbNoDevice}, Case{LIBUSB_ERROR_TIMEOUT, kUsbTimeout},
                         Case{LIBUSB_ERROR_PIPE, kUsbStall}, Case{LIBUSB_ERROR_ACCESS, kUsbOther},
                         Case{LIBUSB_ERROR_BUSY, kUsbOther}}) {
        EXPECT_EQ(statusFromLibusbError(c.libusb), c.ours) << c.libusb;
    }
    for (const Case c :
         {Case{LIBUSB_TRANSFER_COMPLETED, kUsbOk}, Case{LIBUSB_TRANSFER_ERROR, kUsbIoError},
          Case{LIBUSB_TRANSFER_TIMED_OUT, kUsbTimeout}, Case{LIBUSB_TRANSFER_CANCELLED, kUsbCancelled},
          Case{LIBUSB_TRANSFER_STALL, kUsbStall}, Case{LIBUSB_TRANSFER_NO_DEVICE, kUsbNoDevice},
          Case{LIBUSB_TRANSFER_OVERFLOW, kUsbIoError}}) {
        EXPECT_EQ(statusFromLibusbTransfer(c.libusb), c.ours) << c.libusb;
    }
}

TEST(UsbLibusb, LocationIdPutsTheBusFirstThenOneNibblePerPort) {
    const uint8_t ports[] = {1, 2, 3};
    EXPECT_EQ(locationIdFromPorts(0x14, ports, 3), 0x14123000u);
    EXPECT_EQ(locationIdFromPorts(2, ports, 0), 0x02000000u);
    const uint8_t deep[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(locationIdFromPorts(1, deep, 7), 0x01123456u) << "deeper than six ports is cut";
}

TEST(UsbLibusb, StartsStopsAndRefusesUnknownDevices) {
    UsbWorkerThread worker;
    worker.start();
    usbtest::Recorder recorder;
    auto bus = UsbBus::createLibusb();
    EXPECT_STREQ(bus->backendName(), "libusb");
    int st = kUsbOk;
    // No device numbers exist before start.
    EXPECT_EQ(bus->open(1, worker.executor(), &st), nullptr);
    EXPECT_EQ(st, kUsbNoDevice);
    const int started = bus->start(&recorder, worker.executor());
    if (started == kUsbOk) {
        EXPECT_EQ(bus->start(&recorder, worker.executor()), kUsbOther) << "a second start is refused";
        EXPECT_EQ(bus->open(0xfffffff0u, worker.executor(), &st), nullptr);
        EXPECT_EQ(st, kUsbNoDevice);
    } else {
        // Without a USB file system (a container) libusb cannot start: one of the layer's own
        // errors, and a bus that lists and opens nothing.
        EXPECT_TRUE(started == kUsbOther || started == kUsbIoError || started == kUsbNoDevice) << started;
        EXPECT_TRUE(bus->devices().empty());
        st = kUsbOk;
        EXPECT_EQ(bus->open(1, worker.executor(), &st), nullptr);
        EXPECT_EQ(st, kUsbNoDevice);
    }
    bus->stop();
    bus->stop();
    EXPECT_TRUE(bus->devices().empty());
}

TEST(UsbBusChoice, EnvironmentPicksTheSimulatedBus) {
    ::setenv("TV_USB_SIMBUS", "/tmp/nowhere.sock", 1);
    EXPECT_STREQ(UsbBus::createDefault()->backendName(), "simulated");
    ::unsetenv("TV_USB_SIMBUS");
    EXPECT_STREQ(UsbBus::createDefault()->backendName(), "libusb");
}

// Transfer ids are a counter, never an address: after a transfer ended, its id finds nothing,
// even when the next transfer is made at the very address the ended one had.
TEST(UsbLibusb, TransferIdsAreNeverReused) {
    struct Transfer {
        int n = 0;
    };
    UsbTransferTable<Transfer> table;
    Transfer first;
    const uint64_t ended = table.add(&first);
    EXPECT_EQ(table.find(ended), &first);
    table.erase(ended);
    const uint64_t next = table.add(&first);  // the same address again
    EXPECT_NE(next, ended);
    EXPECT_EQ(table.find(ended), nullptr) << "a late cancel must not reach the newer transfer";
    EXPECT_EQ(table.find(next), &first);
    EXPECT_EQ(table.find(0), nullptr);
    table.erase(ended);  // erasing an ended id leaves the newer one alone
    EXPECT_EQ(table.size(), 1u);
}
