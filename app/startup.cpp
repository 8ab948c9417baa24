/*
 * Decides from the command line whether the program starts and with which file, and supplies the
 * two steps Run queues once the loop runs: opening that file and offering what an earlier run left
 * behind. ParseStartArguments registers the program's own options plus Qt's, hidden, so Qt's
 * options pass unchallenged and stay for the application object. GermanParseError re-describes
 * parse failures in German. OfferRecovery imports a recovered list only after the document
 * commands' QuerySave agrees.
 */
#include "startup.h"

#include "autosave.h"
#include "cuedocument.h"
#include "documentcommands.h"
#include "documentprompts.h"
#include "maincontroller.h"
#include "mainform.h"
#include "recoveryprompts.h"
#include "statefolder.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#ifndef KADENZO_VERSION
#error "KADENZO_VERSION must name the program's version"
#endif

namespace {

// The prefix of every usage error.
const QString Program = QStringLiteral("kadenzo");

QString HelpText() {
    return QStringLiteral(
        "Aufruf: kadenzo [OPTIONEN] [DATEI]\n"
        "\n"
        "ORVANDE Kadenzo, der Editor für V24-Dateien (Cue-Listen für eine serielle Leitung).\n"
        "Mit DATEI öffnet er diese V24-Datei beim Start.\n"
        "\n"
        "Optionen:\n"
        "  -h, --help     zeigt diese Hilfe\n"
        "  -v, --version  zeigt die Version\n"
        "\n"
        "Dazu versteht er die Optionen von Qt, etwa -platform NAME oder -style NAME.\n"
        "Rückgabewert: 0 Erfolg, 2 falscher Aufruf\n");
}

// Qt's own options, which the application object takes out of the arguments later. Those with a
// value take the next argument.
const QStringList QtOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("session"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
    QStringLiteral("display"),
    QStringLiteral("geometry"),
    QStringLiteral("name"),
    QStringLiteral("title"),
    QStringLiteral("visual"),
    QStringLiteral("qmljsdebugger"),
};
const QStringList QtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),
};

// Error gets the program name, a colon, the text and a line pointing at --help; Output stays empty
// and the exit code is StartExitUsage (2).
TStartRequest UsageError(const QString& text) {
    TStartRequest request;
    request.Run = false;
    request.ExitCode = StartExitUsage;
    request.Error = Program + u": " + text + u"\nHilfe: kadenzo --help\n";
    return request;
}

// The parser's own messages are English; they name the option between single quotes.
QString GermanParseError(const QCommandLineParser& parser, const QStringList& arguments) {
    // Only the first unknown name is reported.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // Named as it was typed, with one dash or two.
        const QString& name = unknown.first();
        // arguments[0] is the program itself and is skipped; "--foo=1" is compared as "--foo".
        for (const QString& argument : arguments.mid(1)) {
            const QString bare = argument.section(u'=', 0, 0);
            if (bare == u'-' + name || bare == u"--" + name)
                return QStringLiteral("unbekannte Option \"%1\"").arg(bare);
        }
        // Used when no argument matches the name as typed.
        return QStringLiteral("unbekannte Option \"%1\"").arg(name);
    }
    // The parser's other complaints are a value missing after an option or given to one that takes
    // none; its own texts for them may be English or translated, so they are found here again.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything after "--" is positional.
        if (argument == u"--")
            break;
        // Plain words and a lone "-" are positional arguments, not options.
        if (!argument.startsWith(u'-') || argument == u"-")
            continue;
        const QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1).section(u'=', 0, 0);
        const bool takesValue = QtOptionsWithValue.contains(name);
        if (takesValue && !argument.contains(u'=')) {
            if (i + 1 == arguments.size())
                return QStringLiteral("nach \"%1\" fehlt ein Wert").arg(argument);
            // Skips the value that follows, so a value starting with "-" is not taken for an
            // option.
            ++i;
        } else if (!takesValue && argument.contains(u'=')) {
            return QStringLiteral("die Option \"%1\" nimmt keinen Wert").arg(argument.section(u'=', 0, 0));
        }
    }
    // The generic text when none of the cases above is found.
    return QStringLiteral("falscher Aufruf");
}

} // namespace

TStartRequest ParseStartArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform); -hv is no shorthand here.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("zeigt diese Hilfe"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("zeigt die Version"));
    parser.addOption(help);
    parser.addOption(version);
    // Registered only so parse accepts them; hidden because the hand-written HelpText is printed
    // instead.
    for (const QString& name : QtOptionsWithValue) {
        QCommandLineOption option(name, QString(), QStringLiteral("WERT"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString& name : QtFlags) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("DATEI"), QStringLiteral("die V24-Datei, die geöffnet wird"));

    // parse, unlike process, neither prints nor exits, so every outcome goes back to main as a
    // request.
    if (!parser.parse(arguments))
        return UsageError(GermanParseError(parser, arguments));
    // Help is checked first and wins when both are given; both end with exit code 0 and no window.
    if (parser.isSet(help)) {
        TStartRequest request;
        request.Run = false;
        request.Output = HelpText();
        return request;
    }
    if (parser.isSet(version)) {
        TStartRequest request;
        request.Run = false;
        // The version macro is joined by string-literal concatenation, so it must expand to a
        // string literal.
        request.Output = QStringLiteral("ORVANDE Kadenzo, Version " KADENZO_VERSION "\n");
        return request;
    }
    const QStringList files = parser.positionalArguments();
    // Example: two file names give "nur eine Datei wird erwartet, nicht 2".
    if (files.size() > 1)
        return UsageError(QStringLiteral("nur eine Datei wird erwartet, nicht %1").arg(files.size()));
    TStartRequest request;
    // value(0) is an empty string when no file was named, which Run takes as nothing to open.
    request.FileName = files.value(0);
    return request;
}

QStringList StartArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QFile::decodeName(argv[i]);
    return arguments;
}

void OpenAtStart(TMainForm& form, const QString& fileName) {
    // The caption and later saves want the full path, as the open dialog gives it.
    const QString name = QFileInfo(fileName).absoluteFilePath();
    if (form.LoadFromFile(name))
        form.SetFileName(name);
    else
        form.Prompts().ShowError(QStringLiteral("Keine gültige Datei"));
}

void OfferRecovery(TMainForm& form) {
    // Returning false tells the offer the capture was not taken: there is no command object, or
    // QuerySave declined to give up the current document.
    recovery::OfferLeftRecordings(&form, recovery::StateFolder(), [&form](TV24List list) {
        TDocumentCommands* commands = form.Controller()->DocumentCommands();
        if (commands == nullptr || !commands->QuerySave())
            return false;
        form.Document()->Import(std::move(list));
        return true;
    });
    // Same guard as for recordings; a copy additionally brings back its name and stamp.
    recovery::OfferLeftCopies(&form, recovery::StateFolder(), [&form](recovery::TDocumentCopy copy) {
        TDocumentCommands* commands = form.Controller()->DocumentCommands();
        if (commands == nullptr || !commands->QuerySave())
            return false;
        // Modified, under its own name: Save writes it where it belongs, after a look at that file.
        form.Document()->Import(std::move(copy.list));
        form.Document()->SetFileName(copy.name);
        if (!copy.name.isEmpty())
            commands->ExpectOnDisk(copy.name, copy.stamp);
        return true;
    });
}
