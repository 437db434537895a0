#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/numbers.h"
#include "cli/settings_assignment.h"
#include "cli/settings_support.h"
#include "ops/immediate_writes.h"
#include "ops/set_groups.h"
#include "table/setting_rules.h"

namespace quandor::cli {

namespace {

struct Settable {
    const char* name;
    Control control;
    std::uint8_t address;
};

constexpr Settable kSettable[] = {
    {"Torque", Control::Slider, reg::Torque},
    {"MinAngle", Control::Slider, reg::MinAngle},
    {"MaxAngle", Control::Slider, reg::MaxAngle},
    {"FailSafeAngle", Control::Slider, reg::FailSafeAngle},
    {"MaxPulse", Control::Slider, reg::MaxPulse},
    {"MinPulse", Control::Slider, reg::MinPulse},
    {"CenterPulse", Control::Slider, reg::CenterPulse},
    {"Punch", Control::Edit, reg::Punch},
    {"PGainA", Control::Edit, reg::PGainA},
    {"AccOrD", Control::Edit, reg::AccOrD},
    {"DccOrI", Control::Edit, reg::DccOrI},
    {"Ra", Control::Edit, reg::Ra},
    {"OverloadTime", Control::Edit, reg::OverloadTime},
    {"ReloadTime", Control::Edit, reg::ReloadTime},
    {"FailSafe", Control::FailSafe, reg::FailSafe},
    {"Direction", Control::Direction, reg::Direction},
    {"Resolution", Control::Resolution, reg::Resolution},
    {"DeadBand", Control::DeadBand, reg::DeadBandA},
};

// "OFF, ON or HOLD"
std::string Choices(std::span<const char* const> words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
    return text;
}

// Parses NAME=VALUE; a message on failure.
std::optional<Assignment> Parse(const std::string& text, std::string& problem) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        problem = "'" + text + "' is not NAME=VALUE";
        return std::nullopt;
    }
    const std::string name = text.substr(0, eq), value = text.substr(eq + 1);
    const Settable* settable = nullptr;
    for (const Settable& s : kSettable)
        if (name == s.name) settable = &s;
    if (!settable) {
        problem = SettingByName(name) ? name + " cannot be changed from the program page"
                                      : "'" + name + "' is not a setting";
        return std::nullopt;
    }
    Assignment a{name, settable->control, settable->address, 0, 0};
    std::optional<int> word;
    auto pick = [&](std::span<const char* const> words) {
        if (const int index = WordIndex(value, words); index >= 0) {
            word = index;
            return;
        }
        problem = name + " takes " + Choices(words) + ", not '" + value + "'";
    };
    const Range deadBand = kDeadBandSettings;
    switch (a.control) {
        case Control::FailSafe:
            pick(FailSafeWords());
            break;
        case Control::Direction:
            pick(DirectionWords());
            break;
        case Control::Resolution:
            pick(ResolutionWords());
            break;
        default: {
            const std::optional<long> n = ParseNumber(value);
            if (!n) {
                problem = name + ": '" + value + "' is not a number";
            } else if (a.control == Control::DeadBand && (*n < deadBand.min || *n > deadBand.max)) {
                problem = name + " takes the setting " + std::to_string(deadBand.min) + ".." +
                          std::to_string(deadBand.max) + " that the page's buttons show, not " +
                          value;
            } else if (a.control == Control::DeadBand) {
                word = static_cast<int>(*n - deadBand.min);  // the button's index
            } else if (const auto off = SwitchedOffAtMinimum(a.address);
                       off && *n < off->range.min) {
                // Held to its range it would switch something off that
                // nobody asked to switch off: a typo must not make a limp
                // or unprotected servo.
                problem = name + "=" + value + " is below its range " +
                          std::to_string(off->range.min) + ".." + std::to_string(off->range.max) +
                          ": held to " + std::to_string(off->range.min) + " it would switch " +
                          off->what + " off";
            } else {
                a.asked = *n;
                // Every range is far inside this, so the clamp changes no outcome.
                word = static_cast<int>(std::clamp(*n, -100000L, 100000L));
            }
        }
    }
    if (!word) return std::nullopt;
    a.value = *word;
    return a;
}

// What goes to the servo: an immediate write or a SET group.
struct Send {
    Control control;
    std::optional<SetGroup> group;
    int value;
    // Fields of one SET group go out together, whichever control edits them.
    bool operator==(const Send& o) const {
        return group || o.group ? group == o.group : control == o.control;
    }
};

int RunSettingsSet(Session& session, const std::vector<std::string>& texts) {
    std::vector<Assignment> assignments;
    for (const std::string& text : texts) {
        std::string problem;
        const auto a = Parse(text, problem);
        if (!a) {
            std::fprintf(stderr, "%s; nothing was sent\n", problem.c_str());
            return kExitUsage;
        }
        assignments.push_back(*a);
    }

    // Limits given together need no servo to tell that they cross.
    if (const auto crossed = CrossedAngleLimits(assignments, nullptr)) {
        std::fprintf(stderr, "%s; nothing was sent\n", crossed->c_str());
        return kExitUsage;
    }

    CServoUsb& link = session.Link();
    ServoTable table;
    if (const int code = IdentifyForSettings(link, table); code != kExitOk) return code;
    ReadSettingsResult read;
    if (const int code = ReadFromServo(link, table, read); code != kExitOk) return code;
    PrintLog(read.log);

    const std::uint8_t version = table[reg::FirmwareVersion];
    for (const Assignment& a : assignments) {
        if ((a.address == reg::DccOrI || a.address == reg::Ra) &&
            GainLabellingFor(version) == GainLabelling::DI) {
            std::fprintf(stderr,
                         "%s cannot be changed on firmware 0x%02X (D/I gains); nothing was "
                         "written\n",
                         a.name.c_str(), version);
            return kExitUsage;
        }
    }

    if (const auto crossed = CrossedAngleLimits(assignments, &table)) {
        std::fprintf(stderr, "%s; nothing was written\n", crossed->c_str());
        return kExitUsage;
    }

    const ServoTable servo = table;
    LogEntries log;
    for (const Assignment& a : OrderForApplying(assignments, table)) {
        if (a.control == Control::Slider)
            ApplySlider(table, a.address, a.value);
        else if (a.control == Control::Edit)
            StoreEdit(table, a.address, HoldToEditRange(a.value, *EditRange(a.address), log));
    }
    PrintLog(log);
    PrintChanged(assignments, servo, table);

    // Sent in the order given, each SET group once.
    std::vector<Send> sends;
    for (const Assignment& a : assignments) {
        Send send{a.control, GroupOf(a.address), a.value};
        if (a.control != Control::Slider && a.control != Control::Edit) send.group.reset();
        const auto same = std::find(sends.begin(), sends.end(), send);
        if (same == sends.end())
            sends.push_back(send);
        else
            same->value = send.value;  // the last value given is the one sent
    }

    for (const Send& s : sends) {
        OpResult result;
        switch (s.control) {
            case Control::FailSafe:
                result = WriteFailSafe(link, table, static_cast<std::uint8_t>(s.value));
                break;
            case Control::Direction:
                result = WriteDirection(link, table, static_cast<std::uint8_t>(s.value));
                break;
            case Control::Resolution:
                result = WriteResolution(link, table, s.value);
                break;
            case Control::DeadBand:
                result = WriteDeadBand(link, table, s.value);
                break;
            default:
                result = SendGroup(link, table, *s.group);
        }
        if (!result.status.Ok()) return ReportFailure(result);
        PrintLog(result.log);
    }
    return kExitOk;
}

}  // namespace

void AddSettingsSet(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "set",
        "Identify the servo, read its settings, change them as the program page's controls "
        "would and send each by its own write or its SET group, printing the page's log and "
        "naming each field the page's rules change (Torque: asked 5000, sent 1023). Refused, "
        "with nothing sent: a Torque or OverloadTime below its range (held to 0 it would "
        "switch the torque or the overload protection off), and angle limits that would "
        "cross");
    auto texts = std::make_shared<std::vector<std::string>>();
    command
        ->add_option("NAME=VALUE", *texts,
                     "Torque, MinAngle, MaxAngle, FailSafeAngle, MaxPulse, MinPulse, "
                     "CenterPulse (held to their slider's range), Punch, PGainA, AccOrD, "
                     "DccOrI, Ra, OverloadTime, ReloadTime (their edit's range), "
                     "FailSafe=OFF|ON|HOLD, Direction=CW|CCW, Resolution=HIGH|MIDDLE|LOW, "
                     "DeadBand=1..5 (the setting the page's buttons show)")
        ->required()
        ->expected(1, -1);
    commands.push_back(
        {command, [texts](Session& session) { return RunSettingsSet(session, *texts); }});
}

}  // namespace quandor::cli
