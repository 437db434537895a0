/*
 * Applies the rules for changing a setting: which range a field has, how input is held to it, and
 * which other fields move along. Numeric edits go through ParseLeadingInt, HoldToEditRange and
 * StoreEdit; sliders go through ApplySlider, which limits the value and passes it to the field's
 * Apply function. Those functions read the neighbouring limits and the firmware version from the
 * image itself, so the result depends on what is already stored there. The rest translates stored
 * values to captions and radio indexes and back.
 */
#include "table/setting_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace quandor {

namespace {

constexpr Range kAngleRange{0, 1023};
constexpr Range kAbsolutePulse{500, 2500};
constexpr Range kRelativeDistance{300, 900};
constexpr Range kRelativeCentre{-200, 200};

int Clamp(int value, Range range) {
    return std::clamp(value, range.min, range.max);
}

bool Absolute(const ServoTable& table) {
    return PulseSchemeFor(table[reg::FirmwareVersion]) == PulseScheme::Absolute;
}

// Narrows to 16 bits without a check, so callers pass values that already fit.
void Store(ServoTable& table, std::uint8_t address, int value) {
    table.Set16(address, static_cast<std::int16_t>(value));
}

}  // namespace

PulseWidths PulseWidthsOf(const ServoTable& table) {
    const int max = table.Get16(reg::MaxPulse);
    const int min = table.Get16(reg::MinPulse);
    const int centre = table.Get16(reg::CenterPulse);
    if (Absolute(table)) return {min, centre, max};
    // With an offset of -50 and both distances 600, the middle is 1450 and the widths are 850,
    // 1450 and 2050. Stored values are taken as they are, without a range check.
    const int middle = kRelativeCentreWidth + centre;
    return {middle - min, middle, middle + max};
}

std::optional<PulseWidthsRefused> StorePulseWidths(ServoTable& table, PulseWidths widths) {
    struct Field {
        std::uint8_t address;
        int value;
        Range range;
    };
    // The widths are first turned into what each field would hold. Under the relative scheme {900,
    // 1500, 2100} becomes distances 600 and 600 with offset 0. Under the absolute scheme the
    // centre also bounds the other two, which enforces min <= centre <= max.
    const bool absolute = Absolute(table);
    // The order of the slider rules: Max, Min, Centre.
    const Field fields[] = {
        {reg::MaxPulse, absolute ? widths.max : widths.max - widths.centre,
         absolute ? Range{std::max(widths.centre, kAbsolutePulse.min), kAbsolutePulse.max}
                  : kRelativeDistance},
        {reg::MinPulse, absolute ? widths.min : widths.centre - widths.min,
         absolute ? Range{kAbsolutePulse.min, std::min(widths.centre, kAbsolutePulse.max)}
                  : kRelativeDistance},
        {reg::CenterPulse, absolute ? widths.centre : widths.centre - kRelativeCentreWidth,
         absolute ? kAbsolutePulse : kRelativeCentre},
    };
    // Everything is checked before anything is stored, so a refusal leaves no half-changed set. A
    // relative maximum of 2500 around 1500 needs a distance of 1000 and is refused against
    // 300..900.
    for (const Field& f : fields)
        if (f.value < f.range.min || f.value > f.range.max)
            return PulseWidthsRefused{f.address, f.value, f.range};
    for (const Field& f : fields) Store(table, f.address, f.value);
    return std::nullopt;
}

// Only the three pulse fields depend on the version; torque and angles share one range under both
// schemes.
std::optional<Range> SliderRange(std::uint8_t address, std::uint8_t version) {
    const bool absolute = PulseSchemeFor(version) == PulseScheme::Absolute;
    switch (address) {
        case reg::Torque:
        case reg::MinAngle:
        case reg::MaxAngle:
        case reg::FailSafeAngle:
            return kAngleRange;
        case reg::MaxPulse:
        case reg::MinPulse:
            return absolute ? kAbsolutePulse : kRelativeDistance;
        case reg::CenterPulse:
            return absolute ? kAbsolutePulse : kRelativeCentre;
        default:
            return std::nullopt;
    }
}

// PGainB is absent because StoreEdit writes it along with PGainA. No address has both an edit
// range and a slider range.
std::optional<Range> EditRange(std::uint8_t address) {
    switch (address) {
        case reg::Punch:
            return kPunchRange;
        case reg::PGainA:
        case reg::AccOrD:
        case reg::DccOrI:
        case reg::Ra:
        case reg::OverloadTime:
        case reg::ReloadTime:
            return kByteEditRange;
        default:
            return std::nullopt;
    }
}

// The ranges must stay the same as those SliderRange and EditRange give for these two fields.
std::optional<OffAtMinimum> SwitchedOffAtMinimum(std::uint8_t address) {
    switch (address) {
        case reg::Torque:
            return OffAtMinimum{kAngleRange, "the torque"};
        case reg::OverloadTime:
            return OffAtMinimum{kByteEditRange, "the overload protection"};
        default:
            return std::nullopt;
    }
}

int ParseLeadingInt(std::string_view text) {
    std::size_t end = 0;
    if (end < text.size() && text[end] == '-') ++end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view digits = text.substr(0, end);
    // After this test at least one digit is present, so the conversion below can fail only by
    // overflow.
    if (digits.empty() || digits == "-") return 0;
    long value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A run of digits too long for a long is beyond every edit's range anyway.
    if (ec == std::errc::result_out_of_range) return digits[0] == '-' ? -100000 : 100000;
    // Clamping before the cast keeps a wide long from being cut to an unrelated int, and gives the
    // same bounds as the overflow case.
    return static_cast<int>(std::clamp(value, -100000L, 100000L));
}

std::string LimitEntry(Range range) {
    // The longest text, with two 11-character numbers, takes 32 characters and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "Limit:%d to %d", range.min, range.max);
    return text;
}

// 600 against Punch's 0..511 logs "Limit:0 to 511" and returns 511. A value is corrected on one
// side only, so at most one entry is added.
int HoldToEditRange(int value, Range range, LogEntries& log) {
    if (value > range.max) {
        log.push_back(LimitEntry(range));
        value = range.max;
    }
    if (value < range.min) {
        log.push_back(LimitEntry(range));
        value = range.min;
    }
    return value;
}

void StoreEdit(ServoTable& table, std::uint8_t address, int value) {
    if (address == reg::Punch) {
        Store(table, address, value);
        return;
    }
    // An unchecked value would wrap here, 300 becoming 44, which is why HoldToEditRange has to run
    // first. Punch is the one word handled above; other words belong to the Apply functions.
    table[address] = static_cast<std::uint8_t>(value);
    if (address == reg::PGainA) table[reg::PGainB] = table[reg::PGainA];
}

void ApplyTorque(ServoTable& table, int value) {
    Store(table, reg::Torque, value);
}

// Under the absolute scheme the centre stops the end point instead of being pushed: with the
// centre at 1500, a value of 1200 is stored as 1500. The clamp comes last, so the fixed range wins
// over a stored centre outside it.
void ApplyMaxPulse(ServoTable& table, int value) {
    if (Absolute(table))
        value = Clamp(std::max(value, int{table.Get16(reg::CenterPulse)}), kAbsolutePulse);
    else
        value = Clamp(value, kRelativeDistance);
    Store(table, reg::MaxPulse, value);
}

// The mirror of ApplyMaxPulse: with the centre at 1500, a value of 1700 is stored as 1500.
void ApplyMinPulse(ServoTable& table, int value) {
    if (Absolute(table))
        value = Clamp(std::min(value, int{table.Get16(reg::CenterPulse)}), kAbsolutePulse);
    else
        value = Clamp(value, kRelativeDistance);
    Store(table, reg::MinPulse, value);
}

void ApplyCenterPulse(ServoTable& table, int value) {
    if (Absolute(table)) {
        // The upper end point is applied first, so if the stored minimum lies above the maximum,
        // the minimum decides. With 900 and 2100 stored, 2300 becomes 2100.
        value = std::min(value, int{table.Get16(reg::MaxPulse)});
        value = Clamp(std::max(value, int{table.Get16(reg::MinPulse)}), kAbsolutePulse);
    } else {
        value = Clamp(value, kRelativeCentre);
    }
    Store(table, reg::CenterPulse, value);
}

// Reads both limits from the image, so a caller that moves a limit must store it before calling.
void ApplyFailSafeAngle(ServoTable& table, int value) {
    // Lower limit first, so that with MinAngle above MaxAngle the angle ends
    // at MaxAngle.
    value = std::max(value, int{table.Get16(reg::MinAngle)});
    value = std::min(value, int{table.Get16(reg::MaxAngle)});
    Store(table, reg::FailSafeAngle, value);
}

void ApplyMaxAngle(ServoTable& table, int value) {
    Store(table, reg::MaxAngle, value);
    // Lowering the limit to 400 with the fail-safe angle at 512 and MinAngle at 211 moves the
    // angle to 400. MinAngle itself is not moved, even when it is now the larger.
    if (value < table.Get16(reg::FailSafeAngle)) ApplyFailSafeAngle(table, value);
}

void ApplyMinAngle(ServoTable& table, int value) {
    Store(table, reg::MinAngle, value);
    // Raising the limit to 600 takes an angle of 512 to 600; a limit of 900 above a MaxAngle of
    // 811 leaves the angle at 811.
    if (value > table.Get16(reg::FailSafeAngle)) ApplyFailSafeAngle(table, value);
}

bool ApplySlider(ServoTable& table, std::uint8_t address, int value) {
    const std::optional<Range> range = SliderRange(address, table[reg::FirmwareVersion]);
    if (!range) return false;
    // The torque and angle functions do not hold values to 0..1023 themselves, so this clamp is
    // what does it: 1200 for MaxAngle becomes 1023.
    value = Clamp(value, *range);
    switch (address) {
        case reg::Torque:
            ApplyTorque(table, value);
            break;
        case reg::FailSafeAngle:
            ApplyFailSafeAngle(table, value);
            break;
        case reg::CenterPulse:
            ApplyCenterPulse(table, value);
            break;
        case reg::MaxPulse:
            ApplyMaxPulse(table, value);
            break;
        case reg::MinPulse:
            ApplyMinPulse(table, value);
            break;
        case reg::MinAngle:
            ApplyMinAngle(table, value);
            break;
        case reg::MaxAngle:
            ApplyMaxAngle(table, value);
            break;
        // Reached only if SliderRange gains a field that has no case here.
        default:
            return false;
    }
    return true;
}

namespace {
// Positions matter in these lists: a word's place is the stored value or the radio index that
// WordIndex returns.
constexpr const char* kFailSafeWords[] = {"OFF", "ON", "HOLD"};
constexpr const char* kDirectionWords[] = {"CCW", "CW"};
constexpr const char* kResolutionWords[] = {"HIGH", "MIDDLE", "LOW"};
constexpr const char* kModeWords[] = {"SERVO", "ROBOT", "CYCLER", "CYCLEP"};
}  // namespace

std::span<const char* const> FailSafeWords() {
    return kFailSafeWords;
}
std::span<const char* const> DirectionWords() {
    return kDirectionWords;
}
std::span<const char* const> ResolutionWords() {
    return kResolutionWords;
}
std::span<const char* const> ModeWords() {
    return kModeWords;
}

int WordIndex(std::string_view word, std::span<const char* const> words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        // Lengths are compared first because std::equal reads as many characters from word as w
        // has.
        if (w.size() == word.size() &&
            std::equal(w.begin(), w.end(), word.begin(), [](char a, char b) {
                // toupper is undefined for negative values, which a plain char can hold, hence the
                // casts.
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            return static_cast<int>(i);
    }
    return -1;
}

// Values above 2 go to OFF like HOLD, matching FailSafeCaption, which shows them as HOLD.
std::uint8_t NextFailSafe(std::uint8_t current) {
    if (current == 0) return 1;
    if (current == 1) return 2;
    return 0;
}

const char* FailSafeCaption(std::uint8_t failSafe) {
    return kFailSafeWords[std::min<int>(failSafe, 2)];
}

const char* DirectionCaption(std::uint8_t direction) {
    return kDirectionWords[direction != 0 ? 1 : 0];
}

int ResolutionIndex(std::uint8_t resolution) {
    // Integer division lets an odd value share the button of the even one below: 4 and 5 both give
    // 1. 0 and 1 give -1, and 8 gives 3, which has no button.
    const int index = resolution / 2 - 1;
    return index >= 0 && index <= 2 ? index : -1;
}

// Gives 2, 4 or 6 for indexes 0..2; the index is not checked.
std::uint8_t ResolutionForIndex(int index) {
    return static_cast<std::uint8_t>((index + 1) * 2);
}

int DeadBandIndex(const ServoTable& table) {
    // The sum wraps like a byte, so halves of 200 and 58 give 258 % 256 = 2.
    const int sum = (table[reg::DeadBandA] + table[reg::DeadBandB]) % 256;
    return sum <= 4 ? sum : -1;
}

void ApplyDeadBand(ServoTable& table, int index) {
    // Without this test SplitDeadBand would clamp a wrong index to a valid setting and store it.
    // Index 3 is setting 4, stored as 2 and 1, which DeadBandIndex reads back as 3.
    if (index < 0 || index > 4) return;
    const auto [a, b] = SplitDeadBand(index + 1);
    table[reg::DeadBandA] = a;
    table[reg::DeadBandB] = b;
}

// A stored mode above 3 gives -1, which must not be used to index ModeWords.
int ModeIndex(const ServoTable& table) {
    const int mode = table[reg::CycleMode];
    return mode <= 3 ? mode : -1;
}

}  // namespace quandor
