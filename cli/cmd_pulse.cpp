/*
 * Drives the servo with the adapter's test signal or switches that signal's output. The positional
 * argument is a switch word or a width, so it is kept as text: the validator checks it, the
 * callback refuses options that do not go with it, and RunPulse looks at it again to choose
 * between SetPulseOutput and RunSignal. On both paths an adapter that did not take the command
 * ends in kExitDevice.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/numbers.h"
#include "ops/pulse_signal.h"
#include "ops/restore_output.h"

namespace quandor::cli {

namespace {

// The two Option pointers let the callback ask whether an option was typed at all, which a value
// equal to its default cannot tell.
struct PulseOptions {
    std::string what;  // a width, "on" or "off"
    int period = 20000;
    int adjust = 0;
    CLI::Option* periodOption = nullptr;
    CLI::Option* adjustOption = nullptr;
};

// Resumes the test signal as the test page does on entry: pulse mode, the
// three settings, output on.
int RunSignal(CServoUsb& link, const PulseOptions& options, int width) {
    SignalState signal;
    signal.width = static_cast<std::uint16_t>(ClampPulseWidth(width));
    signal.period = static_cast<std::uint16_t>(ClampPeriod(options.period));
    // The mask keeps the low byte, so a negative adjustment goes out in two's complement: -1
    // becomes 255 and -20 becomes 236.
    signal.adjust = static_cast<std::uint8_t>(options.adjust & 0xFF);
    if (!AdapterTook(ResumeSignal(link, signal), "the test signal")) return kExitDevice;

    // The notes come after the send, so they appear only for a signal the adapter took. With
    // limits of 500..2500, a width of 3000 is sent as 2500 and reported here.
    if (signal.width != width)
        std::printf("width %d is outside %d..%d: sent %u\n", width, kMinPulseWidth, kMaxPulseWidth,
                    signal.width);
    if (signal.period != options.period)
        std::printf("period %d is outside %d..%d: sent %u\n", options.period, kMinPeriod,
                    kMaxPeriod, signal.period);
    return kExitOk;
}

int RunPulse(Session& session, const PulseOptions& options) {
    CServoUsb& link = session.Link();
    int code = kExitOk;
    if (options.what == "on" || options.what == "off") {
        const bool on = options.what == "on";
        if (!AdapterTook(SetPulseOutput(link, on), on ? "pulse on" : "pulse off"))
            code = kExitDevice;
    } else {
        // Dereferencing without a test relies on the validator in AddPulse: text other than on or
        // off has already parsed as a number in 0..65535.
        code = RunSignal(link, options, static_cast<int>(*ParseNumber(options.what)));
    }
    if (code == kExitOk) session.PrintServoLine();
    return code;
}

}  // namespace

void AddPulse(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand(
        "pulse",
        "Drive the servo with the test signal: WIDTH puts the adapter in pulse mode, sends "
        "width, period and adjustment and switches the output on; on/off switch the output alone");
    auto options = std::make_shared<PulseOptions>();
    const CLI::Validator widthOrSwitch(
        [](std::string& text) -> std::string {
            // CLI11 takes an empty string from a validator as acceptance and any other text as the
            // error message.
            if (text == "on" || text == "off") return {};
            // Any width is taken; the adapter's range is applied when it is sent.
            const auto width = ParseNumber(text);
            if (!width || *width < 0 || *width > 65535)
                return "'" + text + "' is neither on, off nor a width in microseconds (0..65535)";
            return {};
        },
        "WIDTH|on|off");
    command
        ->add_option("WIDTH", options->what,
                     "pulse width in microseconds (sent clamped to 500..2500), or on, or off")
        ->required()
        ->check(widthOrSwitch);
    options->periodOption =
        command
            ->add_option("--period", options->period,
                         "signal period in microseconds (sent clamped to 4000..40000)")
            ->transform(NumberIn(0, 65535))
            ->capture_default_str();
    options->adjustOption =
        command->add_option("--adjust", options->adjust, "pulse width adjustment in microseconds")
            ->transform(NumberIn(-255, 255))
            ->capture_default_str();
    // Runs once the subcommand has been parsed, so the counts are final. `pulse on --period 20000`
    // is refused although 20000 is the default, because count() looks at what was typed and not at
    // the value.
    command->callback([options] {
        const bool switchOnly = options->what == "on" || options->what == "off";
        if (switchOnly && (options->periodOption->count() || options->adjustOption->count()))
            throw CLI::ValidationError("pulse " + options->what,
                                       "--period and --adjust go with a width");
    });
    commands.push_back(
        {command, [options](Session& session) { return RunPulse(session, *options); }});
}

}  // namespace quandor::cli
