// The phone's MTP responder on the simulated USB bus: sessions, DeviceInfo, one storage holding
// the files of a folder, GetObject and SendObject in pieces, DeleteObject, the object count,
// object references, device properties (battery level, friendly name, image size), object
// properties and property lists (an object's name and sample data can be set; SendObjectPropList
// announces a file as SendObjectInfo does), events on the interrupt endpoint, and the still
// image class requests. Written from the MTP wire format alone.
//
// On command it misbehaves the way phones do: it stalls an endpoint, answers data with a short
// packet, stops a data phase part-way (then answers, or says nothing more), sends the data of
// another transaction, ends a data phase of whole packets with a null or zero-length packet (or
// adds one where none is due), answers a response where data was due, goes silent, or sends a
// malformed container.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "phonesim/mtp/SimFileWriter.h"
#include "phonesim/usb/SimUsbDevice.h"

namespace phonesim {

class SimMtpResponder : public SimUsbFunction {
public:
    enum class Fault {
        None,
        StallIn,
        ShortPacket,
        NullPacket,
        ResponseInsteadOfData,
        Silent,
        Malformed,
        PartThenResponse,  // the header and the first whole packets of the data, then the response
        PartThenSilence,   // the same, then nothing more
        OtherTransaction,  // the data and response of the transaction before, none of this one
        ZeroLengthPacket,  // a data phase of whole packets ends with a zero-length packet
        ExtraZeroLength,   // a zero-length packet after a data phase that ended short anyway
        ExtraNullPacket,   // a null packet after a data phase that ended short anyway
    };

    // Serves the regular files under `folder` (empty: no files); files sent by the host land there.
    explicit SimMtpResponder(std::filesystem::path folder);

    // Applies to the next operation that answers (any thread).
    void setFault(Fault fault);
    // After a cancel the phone reports itself busy until it is reset (any thread).
    void setBusyAfterCancel(bool busy);
    // Sends an event on the interrupt endpoint (any thread). False when the device is not on a bus.
    bool sendEvent(uint16_t code, std::vector<uint32_t> params);
    // Operation codes in the order they came, for tests.
    std::vector<uint16_t> operations();

    void attached(SimUsbDevice& device) override;
    void detached(SimUsbDevice& device) override;
    void dataOut(SimUsbDevice& device, uint8_t endpoint, std::span<const uint8_t> data) override;
    // A file's data goes to storage where the bus read it, held by `keep` until written.
    void dataOutHeld(SimUsbDevice& device, uint8_t endpoint, std::span<const uint8_t> data,
                     const std::shared_ptr<const void>& keep) override;
    std::optional<SimControlReply> controlRequest(SimUsbDevice& device, const SimUsbSetup& setup,
                                                  std::span<const uint8_t> data) override;
    void reset(SimUsbDevice& device) override;

private:
    struct Object {
        uint32_t parent = 0;
        bool folder = false;
        std::filesystem::path path;
        std::string name;
    };
    // A property value as it travels: its wire form.
    using Value = std::vector<uint8_t>;
    struct DeviceProp {
        uint16_t type = 0;
        uint8_t getSet = 0;
        Value factory;
        Value current;
        uint8_t form = 0;
        std::vector<Value> values;  // range: min, max, step; enumeration: the values
    };
    void scan();
    void addDeviceProps();
    // The property operations (SimMtpProperties.cpp): a command, and the data phase that
    // follows SetDevicePropValue, SetObjectPropValue, SetObjectPropList or SendObjectPropList.
    bool handlePropertyCommand(SimUsbDevice& device, uint16_t code, uint32_t tid,
                               const std::vector<uint32_t>& params);
    bool handlePropertyData(SimUsbDevice& device, const std::vector<uint8_t>& data);
    std::optional<Value> objectProp(uint32_t handle, uint16_t prop) const;
    // Sets a property of an object from its wire value: 0 when done, else the response code.
    uint16_t setObjectProp(uint32_t handle, uint16_t prop, uint16_t type, const Value& value);
    void handleCommand(SimUsbDevice& device, uint16_t code, uint32_t tid,
                       const std::vector<uint32_t>& params);
    void handleData(SimUsbDevice& device);
    // False when a fault took the place of the data (the operation then says no more).
    bool sendData(SimUsbDevice& device, uint16_t code, uint32_t tid, const std::vector<uint8_t>& payload);
    // Closes and removes the part of a file whose data phase was given up.
    void dropIncomingFile();
    // A file's data phase, with no fault to play.
    void sendFile(SimUsbDevice& device, uint16_t code, uint32_t tid, const std::filesystem::path& path);
    void respond(SimUsbDevice& device, uint16_t code, uint32_t tid, std::vector<uint32_t> params = {});
    std::vector<uint8_t> deviceInfo() const;
    std::vector<uint8_t> storageInfo() const;
    std::vector<uint8_t> objectInfo(uint32_t handle, const Object& o) const;

    std::mutex m_;
    std::filesystem::path folder_;
    std::map<uint32_t, Object> objects_;
    uint32_t nextHandle_ = 1;
    uint32_t session_ = 0;
    Fault fault_ = Fault::None;
    SimUsbDevice* device_ = nullptr;
    std::vector<uint8_t> pending_;  // OUT bytes not yet a whole container
    // A data phase from the host: the command it belongs to and the bytes still to come.
    uint16_t dataCode_ = 0;
    uint32_t dataTid_ = 0;
    uint32_t dataParam_ = 0;  // the command's first parameter
    std::vector<uint32_t> dataParams_;
    std::map<uint32_t, std::vector<uint32_t>> references_;
    uint64_t dataLeft_ = 0;
    std::vector<uint8_t> dataIn_;
    std::optional<Object> incoming_;  // what SendObjectInfo announced
    // Where the data of SendObject is being stored, beside the name it gets once whole.
    std::unique_ptr<SimFileWriter> incomingFile_;
    std::filesystem::path incomingPart_;
    uint32_t incomingHandle_ = 0;
    uint16_t status_ = 0x2001;
    bool busyAfterCancel_ = false;
    std::vector<uint16_t> operations_;
    std::map<uint16_t, DeviceProp> deviceProps_;
    std::map<uint32_t, std::string> names_;  // the Name property where it was set
    std::map<uint32_t, Value> samples_;      // the sample data property (an array of bytes)
};

}  // namespace phonesim
