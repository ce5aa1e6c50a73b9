// The composite driver's reading of descriptor sets, from byte fixtures: the configuration choice,
// the vendor commands the attribute descriptors ask for, the data-interface and association
// queries, and the bounds of every read (bLength, wTotalLength, short union descriptors).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "drivers/composite/CompositeDescriptors.h"

using namespace composite;

namespace {

using Unit = std::pair<uint16_t, std::vector<uint8_t>>;

// A configuration descriptor set built descriptor by descriptor; wTotalLength is the bytes made
// unless a test sets it.
class SetBuilder {
public:
    explicit SetBuilder(uint8_t value) : b_{9, 2, 0, 0, 0, value, 0, 0x80, 50} {}
    SetBuilder& itf(uint8_t number, uint8_t cls, uint8_t sub, uint8_t proto = 0) {
        return raw({9, 4, number, 0, 0, cls, sub, proto, 0});
    }
    SetBuilder& raw(std::initializer_list<uint8_t> bytes) { return raw(std::vector<uint8_t>(bytes)); }
    SetBuilder& raw(const std::vector<uint8_t>& bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A vendor attribute descriptor with these units.
    SetBuilder& attrs(std::initializer_list<Unit> units) {
        std::vector<uint8_t> d = {0, 0x24, 0x80};
        for (const auto& [key, value] : units) {
            d.insert(d.end(),
                     {uint8_t(key), uint8_t(key >> 8), uint8_t(value.size()), uint8_t(value.size() >> 8)});
            d.insert(d.end(), value.begin(), value.end());
        }
        d[0] = uint8_t(d.size());
        return raw(d);
    }
    SetBuilder& acm(uint8_t control, uint8_t data) {
        itf(control, 2, 2, 1);
        raw({5, 0x24, 0x01, 0x00, data});
        return raw({5, 0x24, 0x06, control, data});
    }
    std::vector<uint8_t> done(int totalLength = -1) const {
        std::vector<uint8_t> out = b_;
        const size_t total = totalLength < 0 ? out.size() : size_t(totalLength);
        out[2] = uint8_t(total);
        out[3] = uint8_t(total >> 8);
        return out;
    }

private:
    std::vector<uint8_t> b_;
};

const std::vector<uint8_t> kAllow = {1};
const std::vector<uint8_t> kRefuse = {0};
constexpr auto H = VendorCommand::HostIdentifier;
constexpr auto V = VendorCommand::DriverVersion;

struct CommandCase {
    const char* name;
    std::vector<uint8_t> set;
    std::vector<VendorCommand> expected;
};

std::vector<CommandCase> commandCases() {
    std::vector<uint8_t> pastTotal = SetBuilder(1).itf(0, 255, 0).attrs({{7, kAllow}}).done();
    pastTotal[2] = uint8_t(pastTotal[2] - 1);  // the attribute descriptor runs one byte past wTotalLength
    return {
        {"NoAttributesAskNothing", SetBuilder(1).itf(0, 255, 0x40, 2).itf(1, 6, 1, 1).done(), {}},
        {"OwnKey7Bit0AsksTheVersion", SetBuilder(1).itf(0, 255, 0).attrs({{7, kAllow}}).done(), {V}},
        {"OwnKey7Bit0ClearAsksNothing", SetBuilder(1).itf(0, 255, 0).attrs({{7, kRefuse}}).done(), {}},
        {"Key12AsksTheIdentifier", SetBuilder(1).itf(0, 255, 0).attrs({{12, kAllow}}).done(), {H}},
        {"Key12OtherThan1AsksNothing", SetBuilder(1).itf(0, 255, 0).attrs({{12, {2}}}).done(), {}},
        {"Key12InTwoInterfacesAsksTwice",
         SetBuilder(1).itf(0, 255, 0).attrs({{12, kAllow}}).itf(1, 255, 0).attrs({{12, kAllow}}).done(),
         {H, H}},
        {"IdentifierGoesBeforeTheVersion",
         SetBuilder(1).itf(0, 255, 0).attrs({{7, kAllow}}).itf(1, 255, 0).attrs({{12, kAllow}}).done(),
         {H, V}},
        {"VersionIsSentOnceForManyFunctions",
         SetBuilder(1).itf(0, 255, 0).attrs({{7, kAllow}}).itf(1, 255, 0).attrs({{7, kAllow}}).done(),
         {V}},
        {"WhcmAllowsEveryFunctionWithoutAttributesOfItsOwn",
         SetBuilder(1).itf(0, 2, 8).attrs({{7, kAllow}}).itf(1, 255, 0).raw({4, 0x24, 0x00, 0}).done(),
         {V}},
        {"WhcmAllowsButTheFunctionRefuses",
         SetBuilder(1).itf(0, 2, 8).attrs({{7, kAllow}}).itf(1, 255, 0).attrs({{7, kRefuse}}).done(),
         {}},
        {"WhcmCoversOnlyTheListedInterfaces",
         SetBuilder(1).itf(0, 2, 8).attrs({{7, kAllow}, {0, {5}}}).itf(3, 255, 0).done(),
         {}},
        {"WhcmListOfFFFFCoversEveryInterface",
         SetBuilder(1).itf(0, 2, 8).attrs({{7, kAllow}, {0, {0xFF, 0xFF}}}).itf(3, 255, 0).done(),
         {V}},
        {"AUnitRunningPastBLengthIsNotRead",
         // The unit says 4 value bytes, the descriptor holds one.
         SetBuilder(1).itf(0, 255, 0).raw({8, 0x24, 0x80, 7, 0, 4, 0, 1}).done(),
         {}},
        {"ADescriptorOfLengthZeroEndsTheWalk",
         SetBuilder(1).itf(0, 255, 0).raw({0, 0x24}).attrs({{7, kAllow}}).done(),
         {}},
        {"ADescriptorPastWTotalLengthIsNotRead", pastTotal, {}},
        {"ATruncatedSetIsReadOnlyAsFarAsItGoes",
         // wTotalLength claims more than was received; the attributes lie in what is there.
         SetBuilder(1).itf(0, 255, 0).attrs({{7, kAllow}}).done(400),
         {V}},
        {"NotAConfigurationAsksNothing", {9, 4, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
}

}  // namespace

TEST(CompositeDescriptors, VendorCommandsTheAttributesAskFor) {
    for (const CommandCase& c : commandCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vendorCommandsFor(c.set), c.expected);
    }
}

TEST(CompositeDescriptors, WalkStopsAtEveryBound) {
    // bLength 0, bLength 1, a descriptor longer than what is left, wTotalLength shorter than the bytes.
    const auto base = SetBuilder(1).itf(0, 255, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> set;
        size_t descriptors;
    } cases[] = {
        {"Whole", SetBuilder(base).itf(1, 6, 1).done(), 3},
        {"LengthZero", SetBuilder(base).raw({0, 4}).itf(1, 6, 1).done(), 2},
        {"LengthOne", SetBuilder(base).raw({1}).itf(1, 6, 1).done(), 2},
        {"RunsPastTheBytes", SetBuilder(base).raw({9, 4, 1, 0}).done(), 2},
        {"TotalLengthCutsTheLast", SetBuilder(base).itf(1, 6, 1).done(9 + 9 + 8), 2},
        {"TotalLengthBelowTheHead", SetBuilder(base).done(5), 0},
        {"TooShortForAHead", {9, 2, 9, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitDescriptors(c.set).size(), c.descriptors);
    }
}

TEST(CompositeDescriptors, ConfigurationChoice) {
    const auto cdcFirst = SetBuilder(1).acm(0, 1).itf(1, 10, 0).done();
    const auto plain = SetBuilder(2).itf(0, 255, 0x40, 2).itf(5, 10, 0).done();
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> sets;
        std::optional<size_t> index;
        uint8_t value;
        uint8_t dataInterface;
    } cases[] = {
        // Index 1 even though configuration 0 holds the CDC function; its data interface is the
        // chosen configuration's, not the last scanned.
        {"TwoConfigurationsTakeIndex1", {cdcFirst, plain}, 1, 2, 5},
        {"ThreeConfigurationsTakeIndex1", {plain, cdcFirst, plain}, 1, 1, 1},
        {"OneConfigurationTakesIndex0", {cdcFirst}, 0, 1, 1},
        {"TwoDataInterfacesInACdcConfigurationAreAmbiguous",
         {SetBuilder(1).acm(0, 1).itf(1, 10, 0).itf(2, 10, 0).done()},
         0,
         1,
         kNoInterface},
        {"NoConfiguration", {}, std::nullopt, 0, 0},
        {"AMissingSetFailsTheScan", {cdcFirst, {}}, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto choice = chooseConfiguration(c.sets, 0x3a5c, 0x7100);
        ASSERT_EQ(choice.has_value(), c.index.has_value());
        if (choice) {
            EXPECT_EQ(choice->index, *c.index);
            EXPECT_EQ(choice->value, c.value);
            EXPECT_EQ(choice->dataInterface, c.dataInterface);
        }
    }
}

TEST(CompositeDescriptors, DataInterfaceOfAnAcmFunction) {
    struct Case {
        const char* name;
        std::vector<uint8_t> set;
        uint8_t answer;
    } cases[] = {
        {"CallManagementNamesIt", SetBuilder(1).itf(0, 2, 2).raw({5, 0x24, 0x01, 0, 7}).done(), 7},
        {"UnionMasterNamesItsSubordinate", SetBuilder(1).itf(0, 2, 2).raw({5, 0x24, 0x06, 0, 4}).done(), 4},
        // Four bytes hold no subordinate: not read, so the scan's answer stands.
        {"UnionOfFourBytesIsNotRead", SetBuilder(1).itf(0, 2, 2).raw({4, 0x24, 0x06, 0}).itf(9, 10, 0).done(),
         0xEE},
        {"SubordinateUnionThenCallManagementIsIgnored",
         SetBuilder(1).itf(0, 2, 2).raw({5, 0x24, 0x06, 6, 0}).raw({5, 0x24, 0x01, 0, 7}).done(), 6},
        {"DescriptorsOfTheNextInterfaceDoNotCount",
         SetBuilder(1).itf(0, 2, 2).itf(1, 2, 2).raw({5, 0x24, 0x01, 0, 7}).done(), 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acmDataInterface(c.set, 0, 0xEE), c.answer);
    }
    const auto ecm = SetBuilder(1)
                         .itf(0, 2, 6)
                         .raw({5, 0x24, 0x06, 0, 1})
                         .raw({13, 0x24, 0x0F, 4, 0, 0, 0, 0, 0xEA, 5, 0, 0, 0})
                         .done();
    const EcmAnswer answer = ecmDataInterface(ecm, 0);
    EXPECT_EQ(answer.dataInterface, 1);
    EXPECT_EQ(answer.macStringIndex, std::optional<uint8_t>(4));
    EXPECT_EQ(ecmDataInterface(SetBuilder(1).itf(0, 2, 6).raw({4, 0x24, 0x06, 0}).done(), 0).dataInterface,
              kNoInterface);
}

TEST(CompositeDescriptors, InterfaceAssociationClassIsReadFromTheGivenSet) {
    // Configuration 0 puts interface 2 in a function of class 0xE0; the chosen one, in a CDC one.
    const auto first = SetBuilder(1).raw({8, 0x0B, 2, 2, 0xE0, 1, 1, 0}).itf(2, 0xE0, 1, 1).done();
    const auto chosen = SetBuilder(2).raw({8, 0x0B, 2, 2, 2, 2, 1, 0}).itf(2, 2, 2).done();
    EXPECT_FALSE(checkIADClass(first, 2));
    EXPECT_TRUE(checkIADClass(chosen, 2));
    EXPECT_TRUE(checkIADClass(first, 4));  // outside every association
    // An association cut short by its bLength is not read.
    EXPECT_TRUE(checkIADClass(SetBuilder(1).raw({5, 0x0B, 2, 2, 0xE0}).done(), 2));
}

TEST(CompositeDescriptors, AttributeUnitsAndMacAddress) {
    const auto d = SetBuilder(1).attrs({{7, {0x01, 0x02, 0x03, 0x04, 0x05}}, {12, {1}}}).done();
    const Bytes attr = Bytes(d).subspan(9);
    EXPECT_EQ(getDAU(attr, 7), 0x04030201u);  // at most four bytes read as a number
    EXPECT_EQ(getDAU(attr, 12), 1u);
    EXPECT_EQ(getDAU(attr, 0), std::nullopt);
    const std::vector<uint8_t> notAttributes = {5, 0x24, 0x06, 0, 1};
    EXPECT_TRUE(findDAU(notAttributes, 0).empty());

    EXPECT_EQ(parseMacAddress("0a1B2c3D4e5F"), (std::array<uint8_t, 6>{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    EXPECT_EQ(parseMacAddress("zz0000000001"), (std::array<uint8_t, 6>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(parseMacAddress("0a1b"), std::nullopt);
}
