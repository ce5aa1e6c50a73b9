// Names beyond ASCII between the client and phonesim's MTP responder, through the driver host's
// socket and the driver's datasets: each name sent arrives in the phone's folder as it was, and
// is listed back the same; a name the phone's strings cannot hold, or half a surrogate pair
// either way, is refused rather than turned into '?'.
#include "MtpUserClientFixture.h"

using namespace mtp;
using namespace mtpuc;
using mtpclient::MtpClient;

namespace {

// A file whose name (in the generalised UTF-8 the phone's folder may hold) is half a pair.
const std::string kLoneSurrogate = "lone-\xED\xA0\x80.txt";

class MtpNames : public MtpUserClient {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_.filePath("files").toStdString());
        std::ofstream(dir_.filePath("files").toStdString() + "/" + kLoneSurrogate) << "x";
        MtpUserClient::SetUp();
    }
};

TEST_F(MtpNames, ANameArrivesAndIsListedAsItWasSent) {
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"ASCII", "notes.txt"},
        {"Latin-1", "caf\xC3\xA9 cr\xC3\xA8me.txt"},
        {"CJK", "\xE5\x86\x99\xE7\x9C\x9F.jpg"},
        {"emoji", "\xF0\x9F\x93\xB7 party \xF0\x9F\x8E\x89.jpg"},
        {"254 units", std::string(250, 'n') + ".txt"},
    };
    ready(a_);
    MtpClient m(a_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t handle = put(m, c.file, {'h', 'i'});
        ASSERT_NE(handle, 0u);
        EXPECT_TRUE(std::filesystem::exists(folder_ + "/" + c.file));
        mtpclient::ObjectEntry entry;
        ASSERT_EQ(m.objectInfo(handle, &entry), kit::kIOReturnSuccess);
        EXPECT_EQ(entry.name, c.file);
    }
}

TEST_F(MtpNames, ANameTheStringsCannotHoldIsRefusedNotMangled) {
    ready(a_);
    MtpClient m(a_);
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"255 units", std::string(251, 'n') + ".txt"},
        {"not UTF-8", "bad-\xFF.txt"},
        {"encoded surrogate", kLoneSurrogate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t handle = 0;
        EXPECT_EQ(
            m.sendObject(
                kStorage, kRoot, c.file, 1, [](uint8_t* p, size_t) { return *p = 'x', size_t(1); }, &handle),
            kit::kIOReturnBadArgument);
    }

    // Half a pair from a client that writes the units itself: the driver does not send it, and
    // an odd byte count is refused before it is taken.
    ASSERT_EQ(a_.phase(29, {kStorage, kRoot}).status, kit::kIOReturnSuccess);
    const std::vector<uint8_t> half{'a', 0, 0x3D, 0xD8, 'b', 0, 0, 0};
    EXPECT_EQ(a_.phase(30, {15, 7}).status, kit::kIOReturnBadArgument);
    ASSERT_EQ(a_.phase(30, {15, half.size()}).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(31, {15, 1}, half).status, kIOReturnUnformattedMedia);

    // Half a pair from the phone: that object's information is refused (and its response read,
    // so that it is not taken for the next one's); the others' are read.
    std::vector<uint32_t> handles;
    ASSERT_EQ(m.objectHandles(kStorage, kRoot, &handles), kit::kIOReturnSuccess);
    int refused = 0;
    for (uint32_t h : handles) {
        mtpclient::ObjectEntry entry;
        const IOReturn st = m.objectInfo(h, &entry);
        if (st != kit::kIOReturnSuccess) {
            ++refused;
        } else {
            EXPECT_EQ(st, kit::kIOReturnSuccess);
            EXPECT_EQ(entry.name.find('?'), std::string::npos) << entry.name;
        }
    }
    EXPECT_EQ(refused, 1);
}

// The client's own decoding of the units the driver hands over.
TEST(MtpNameUnits, DecodeAndEncodeSurrogatePairsAndRefuseTheRest) {
    using mtpclient::fromUnits;
    using mtpclient::toUnits;
    const std::vector<uint8_t> emoji{0x3D, 0xD8, 0xF7, 0xDC, 'x', 0, 0, 0};
    EXPECT_EQ(fromUnits(emoji), "\xF0\x9F\x93\xB7x");
    EXPECT_EQ(toUnits("\xF0\x9F\x93\xB7x"), emoji);
    EXPECT_EQ(fromUnits({0xE9, 0, 0x99, 0x51, 0, 0}), "\xC3\xA9\xE5\x86\x99");
    EXPECT_FALSE(fromUnits({'a', 0, 'b'}));                // an odd byte count
    EXPECT_FALSE(fromUnits({0x3D, 0xD8, 'b', 0}));         // a high surrogate alone
    EXPECT_FALSE(fromUnits({0xF7, 0xDC, 0, 0}));           // a low surrogate alone
    EXPECT_FALSE(fromUnits({'a', 0, 0x3D, 0xD8}));         // a high surrogate last
    EXPECT_FALSE(toUnits("\xC0\xAF"));                     // an overlong form
    EXPECT_FALSE(toUnits("\xED\xA0\x80"));                 // an encoded surrogate
    EXPECT_FALSE(toUnits("\xF0\x9F\x93"));                 // cut short
    EXPECT_EQ(toUnits(""), (std::vector<uint8_t>{0, 0}));  // the NUL alone
}

}  // namespace
