/*
 * Turns the argument list into a CommandLine: an action, the start options and a text to show.
 * TakeSimulate first splits off the simulator's option; ParseCommandLine gives the rest to
 * QCommandLineParser and settles parse errors, help, version and stray arguments in that order,
 * then the simulator's options. SimulateProblem runs the same split and option check alone, so
 * both word a bad list alike. Nothing is printed here: the caller gets the result.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <variant>

namespace quandor {

namespace {

const QString kSimulate = QStringLiteral("--simulate");

// QCommandLineParser has no option whose value may be left out: an option
// with a value refuses "--simulate" alone, one without refuses
// "--simulate=...". So the simulator's option is taken out beforehand and
// only its help line stays with the parser.
struct SimulateArg {
    // Needed beside text, which is empty for both "--simulate" and "--simulate=".
    bool given = false;
    QString text;      // the options after '=', if any
    QStringList rest;  // every other argument
};

// Index 0, the program's own name, goes to rest unexamined. "--simulate=a=1" gives the text "a=1",
// while "--simulated" matches neither form and stays in rest. When the option is repeated, the
// last form with '=' sets the text; a plain "--simulate" after it leaves that text alone.
SimulateArg TakeSimulate(const QStringList& args) {
    SimulateArg out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (i > 0 && arg == kSimulate) {
            out.given = true;
        } else if (i > 0 && arg.startsWith(kSimulate + u'=')) {
            out.given = true;
            out.text = arg.mid(kSimulate.size() + 1);
        } else {
            out.rest << arg;
        }
    }
    return out;
}

}  // namespace

QString SimulateProblem(const QStringList& args) {
    const SimulateArg sim = TakeSimulate(args);
    if (!sim.given) return {};
    const auto parsed = sim::ParseSimOptions(sim.text.toStdString());
    if (const auto* problem = std::get_if<std::string>(&parsed))
        return QStringLiteral("--simulate: ") + QString::fromStdString(*problem);
    return {};
}

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine result;
    const SimulateArg sim = TakeSimulate(args);
    result.options.simulate = sim.given;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Programs and tests servos through the USB servo adapter."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("simulate"),
        QStringLiteral("Use the simulated adapter and servo instead of the real ones; "
                       "write it as --simulate or --simulate=key=value,... (see below)."),
        QStringLiteral("OPTIONS")));
    const QCommandLineOption positionTab(
        QStringLiteral("position-tab"),
        QStringLiteral("Add a \"POSITION\" tab for the position control page."));
    parser.addOption(positionTab);

    // parse() only reports failure, where process() would print and end the program itself. It
    // skips the first entry as the program's name, which is why rest keeps it.
    if (!parser.parse(sim.rest)) {
        result.action = CommandLine::Action::Error;
        result.text = parser.errorText();
        return result;
    }
    // addHelpOption() also registers "help-all" but returns only the plain help option, so the
    // other is asked for by name.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.action = CommandLine::Action::Help;
        QString text = parser.helpText();
        // Without an application object the parser cannot name the program.
        if (!args.isEmpty()) text.replace(QStringLiteral("<executable_name>"), args.first());
        result.text = text + u'\n' + QString::fromUtf8(sim::SimOptionsHelp());
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.text =
            QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.text =
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return result;
    }
    result.options.positionTab = parser.isSet(positionTab);

    // Checked last, so "--help" beside a bad list still gives the help.
    if (sim.given) {
        auto parsed = sim::ParseSimOptions(sim.text.toStdString());
        if (const auto* problem = std::get_if<std::string>(&parsed)) {
            result.action = CommandLine::Action::Error;
            result.text = QStringLiteral("--simulate: ") + QString::fromStdString(*problem);
            return result;
        }
        result.options.simOptions = std::get<sim::SimOptions>(parsed);
    }
    // The action is still Run, its default.
    return result;
}

}  // namespace quandor
