#include "foundation/ScanCode.h"

#include <array>
#include <atomic>
#include <mutex>

#include "foundation/Settings.h"

namespace {

// evdev keycodes are the Linux input codes shifted by 8 (the X protocol reserves 0 to 7).
constexpr quint32 kEvdevOffset = 8;
constexpr int kTableSize = 256;

// X keycodes of F1 to F12 on an evdev keyboard (Linux codes 59 to 68, 87, 88).
constexpr std::array<quint32, 12> kFunctionKeycodes = {67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 95, 96};

struct Override {
    quint32 keycode;
    qint32 scanCode;
};

constexpr Override kFixedOverrides[] = {
    {133, 0},  // Super left: the phone's keyboard model has no scan code for the Command keys
    {134, 0},  // Super right
    {79, 8},   // keypad 7 -> 7
    {80, 9},   // keypad 8 -> 8
    {81, 10},  // keypad 9 -> 9
    {83, 5},   // keypad 4 -> 4
    {84, 6},   // keypad 5 -> 5
    {85, 7},   // keypad 6 -> 6
    {87, 2},   // keypad 1 -> 1
    {88, 3},   // keypad 2 -> 2
    {89, 4},   // keypad 3 -> 3
    {90, 11},  // keypad 0 -> 0
    {91, 52},  // keypad decimal point -> dot
};

// The raw keyboard's table, HID keyboard usage -> the phone's scan code; unlisted usages have
// none. Kept as the phone expects it, oddities included (Home is 65, End 263).
struct UsageEntry {
    quint32 usage;
    quint32 scanCode;
};
constexpr UsageEntry kUsageTable[] = {
    {3, 464},  {4, 30},    {5, 48},   {6, 46},   {7, 32},    {8, 18},    {9, 33},    {10, 34},  {11, 35},
    {12, 23},  {13, 36},   {14, 37},  {15, 38},  {16, 50},   {17, 49},   {18, 24},   {19, 25},  {20, 16},
    {21, 19},  {22, 31},   {23, 20},  {24, 22},  {25, 47},   {26, 17},   {27, 45},   {28, 21},  {29, 44},
    {30, 2},   {31, 3},    {32, 4},   {33, 5},   {34, 6},    {35, 7},    {36, 8},    {37, 9},   {38, 10},
    {39, 11},  {40, 28},   {41, 1},   {42, 14},  {43, 15},   {44, 57},   {45, 12},   {46, 13},  {47, 26},
    {48, 27},  {49, 43},   {51, 39},  {52, 40},  {53, 41},   {54, 51},   {55, 52},   {56, 53},  {57, 58},
    {58, 59},  {59, 60},   {60, 61},  {61, 62},  {62, 63},   {63, 64},   {64, 65},   {65, 66},  {66, 67},
    {67, 68},  {68, 87},   {69, 88},  {70, 99},  {71, 70},   {73, 110},  {74, 65},   {75, 104}, {76, 111},
    {77, 263}, {78, 109},  {79, 106}, {80, 105}, {81, 108},  {82, 103},  {83, 69},   {84, 98},  {85, 55},
    {86, 74},  {87, 78},   {88, 96},  {89, 2},   {90, 3},    {91, 4},    {92, 5},    {93, 6},   {94, 7},
    {95, 8},   {96, 9},    {97, 10},  {98, 11},  {99, 52},   {144, 122}, {145, 122}, {224, 29}, {225, 42},
    {226, 56}, {227, 125}, {228, 97}, {229, 54}, {230, 100}, {231, 125},
};

class Table {
public:
    Table() {
        for (quint32 k = 0; k < quint32(kTableSize); ++k) {
            entries_[k].store(k > kEvdevOffset ? qint32(k - kEvdevOffset) : 0, std::memory_order_relaxed);
        }
        for (const auto& o : kFixedOverrides) {
            entries_[o.keycode].store(o.scanCode, std::memory_order_relaxed);
        }
        for (quint32 k : kFunctionKeycodes) {
            entries_[k].store(0, std::memory_order_relaxed);
        }
    }
    qint32 at(quint32 keycode) const {
        return keycode < quint32(kTableSize) ? entries_[keycode].load(std::memory_order_relaxed) : 0;
    }
    void setFunctionKeys(const Settings& settings) {
        for (int i = 0; i < int(kFunctionKeycodes.size()); ++i) {
            const QString key = ScanCode::functionKeySettingsKey(i + 1);
            // An absent setting sends nothing; integerForKey answers 0 for it.
            entries_[kFunctionKeycodes[size_t(i)]].store(qint32(settings.integerForKey(key)),
                                                         std::memory_order_relaxed);
        }
    }

private:
    std::array<std::atomic<qint32>, kTableSize> entries_;
};

Table& table() {
    static Table t;
    static std::once_flag loaded;
    std::call_once(loaded, [] { t.setFunctionKeys(Settings::standardUserDefaults()); });
    return t;
}

}  // namespace

qint32 ScanCode::scanCodeWithXKeycode(quint32 keycode) {
    return table().at(keycode);
}

quint32 ScanCode::scanCodeWithUsage(quint32 usage) {
    static const std::array<quint32, kTableSize> byUsage = [] {
        std::array<quint32, kTableSize> t{};
        for (const auto& e : kUsageTable) {
            t[e.usage] = e.scanCode;
        }
        return t;
    }();
    return usage < quint32(kTableSize) ? byUsage[usage] : 0;
}

void ScanCode::reloadFunctionKeys() {
    reloadFunctionKeys(Settings::standardUserDefaults());
}

void ScanCode::reloadFunctionKeys(const Settings& settings) {
    table().setFunctionKeys(settings);
}

quint32 ScanCode::xKeycodeOfFunctionKey(int number) {
    return number >= 1 && number <= 12 ? kFunctionKeycodes[size_t(number - 1)] : 0;
}

QString ScanCode::functionKeySettingsKey(int number) {
    return QStringLiteral("F%1").arg(number);
}

bool ScanCode::isModifierScanCode(qint64 scanCode) {
    switch (scanCode) {
        case 29:
        case 42:
        case 54:
        case 56:
        case 58:
        case 97:
        case 100:
        case 125:
        case 464:
            return true;
        default:
            return false;
    }
}

bool ScanCode::isClipNonModifierScanCode(qint64 scanCode) {
    switch (scanCode) {
        case 30:
        case 44:
        case 45:
        case 46:
        case 47:
            return true;
        default:
            return false;
    }
}
