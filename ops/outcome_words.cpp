/*
 * Turns the outcomes of operations into the explanations that the front ends show: a message, the
 * step that failed, the detail and sometimes what to do next. The Explain functions pick the
 * message for their case, and where an exchange failed, Stopped fills in step and detail from its
 * OpStatus. ExplainProgram picks by the stage reached and reuses the identification and file
 * explanations, so the same failure reads the same wherever it occurs.
 */
#include "ops/outcome_words.h"

#include <cstdio>

#include "link/servo_status.h"
#include "ops/fail_messages.h"
#include "table/setting_rules.h"

namespace quandor {

namespace {

std::string WhyLinkFailed(const LinkResult& link) {
    // A refusal means that the servo did reply, so it is worded with the replying ID and the
    // decoded error bits. Other link errors use the link's own description.
    if (link.error == LinkError::Refused)
        return "servo " + std::to_string(link.replyId) +
               " refused it: " + DescribeServoError(link.servoError);
    return Describe(link);
}

std::string UpgradeAgain(const NextSteps& next, const std::string& firmware) {
    // A front end may leave flash unset, and calling an empty std::function throws, so the plain
    // sentence stands in for it.
    return next.flash ? "Upgrade it again: " + next.flash(firmware, "") : "Upgrade it again.";
}

// An Ok status leaves step and detail empty. That happens when a stop ended IdentifyServo: the
// result is NoServo, yet no exchange failed.
Explanation Stopped(std::string message, const OpStatus& status) {
    Explanation e{std::move(message)};
    if (status.failed) e.step = Describe(*status.failed);
    if (!status.Ok()) e.detail = WhyLinkFailed(status.link);
    return e;
}

}  // namespace

std::string HexByte(std::uint8_t value) {
    // The text needs four characters and a terminator, so eight bytes are enough; 20 becomes
    // "0x14".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

Explanation ExplainOpenFailure(const std::string& problem) {
    return {kUnableToConnect, "", problem};
}

Explanation ExplainIdentify(const Identification& found, const ServoTable& table,
                            const NextSteps& next) {
    if (found.result == IdentifyResult::Ok) return {};
    // Handled apart from Stopped because no exchange failed here and the status has nothing to
    // tell. The version comes from the image, so table must be the one IdentifyServo read into.
    if (found.result == IdentifyResult::OldFirmware)
        return {MessageFor(found.result), "",
                "the servo has " + HexByte(table[reg::FirmwareVersion])};
    Explanation e = Stopped(MessageFor(found.result), found.status);
    if (found.bootloaderOnly) {
        // Replaces the ping's own failure, which would say less than the bootloader's answer does.
        // The step set by Stopped stays.
        e.detail = kBootloaderOnly;
        e.next = UpgradeAgain(next, "");
    }
    return e;
}

Explanation ExplainNoServo(const BusServo& found, const NextSteps& next) {
    if (found.status.Ok()) return {};
    Explanation e = Stopped(kNoFindServo, found.status);
    if (found.bootloaderOnly) {
        e.detail = kBootloaderOnly;
        e.next = UpgradeAgain(next, "");
    }
    return e;
}

Explanation ExplainExchange(const char* message, const OpStatus& status) {
    return Stopped(message, status);
}

Explanation ExplainFileProblem(const FileResult& result, const std::string& path,
                               const ServoTable* servo, const ParameterBytes* fileBytes) {
    if (result.Ok()) return {};
    switch (result.problem) {
        case FileProblem::WrongFamily:
            // Both versions can be named only when the caller passed both pointers; with either
            // one null the message stands alone.
            if (fileBytes && servo)
                return {path + ": " + result.message, "",
                        "the file is of firmware " + HexByte((*fileBytes)[reg::FirmwareVersion]) +
                            ", the servo has " + HexByte((*servo)[reg::FirmwareVersion])};
            return {path + ": " + result.message};
        case FileProblem::CannotWrite:
        case FileProblem::Exists:
            // The message names the file already.
            return {result.message, "", result.detail};
        default:
            return {path + ": " + result.message, "", result.detail};
    }
}

Explanation ExplainImplausible(const std::string& path, const std::vector<std::string>& reasons) {
    std::string why;
    // The separator goes in front of every reason but the first, so "a" and "b" give "a, b" with
    // nothing trailing.
    for (const std::string& reason : reasons) why += (why.empty() ? "" : ", ") + reason;
    return {path + " holds no settings a servo could have held", "", why};
}

Explanation ExplainProgram(const ProgramResult& r, const std::string& file,
                           const ParameterBytes& bytes, const NextSteps& next) {
    using Stage = ProgramResult::Stage;
    // Each case uses the part of the result that belongs to its stage, so stage must be set to
    // match the part that was filled in.
    switch (r.stage) {
        case Stage::Done:
            return {};
        case Stage::Identify:
            return ExplainIdentify(r.identify, r.table, next);
        case Stage::File:
            // Passing the servo's image and the file's bytes lets a family mismatch name both
            // firmware versions.
            return ExplainFileProblem(r.file, file, &r.table, &bytes);
        case Stage::Carry: {
            // A Carry result must come with refused set, as it is dereferenced without a test. The
            // field lookup may find nothing, and the name then reads "?".
            const FieldRow* field = FindField(r.refused->address);
            const std::uint8_t version = r.table[reg::FirmwareVersion];
            return {std::string(field ? field->name : "?") +
                        " cannot be carried over to firmware " + HexByte(version),
                    "",
                    "it would be " + std::to_string(r.refused->value) + " and the " +
                        Describe(PulseSchemeFor(version)) + " pulse scheme holds " +
                        std::to_string(r.refused->range.min) + ".." +
                        std::to_string(r.refused->range.max)};
        }
        case Stage::Write:
            return Stopped(kWriteFail, r.write.status);
        case Stage::ReadBack:
            return Stopped(kReadFail, r.readBack.status);
        // Every exchange went through at this stage, so there is no step to name, and the detail
        // lists the labels of the fields that differ.
        case Stage::Mismatch: {
            std::string fields;
            for (const FieldDifference& d : r.differences)
                fields += (fields.empty() ? "" : ", ") + d.Label();
            return {kNotHeld, "", fields};
        }
    }
    return {};
}

}  // namespace quandor
