// The commands of v24, their options and help texts, and the one parser that runs them.
#include "v24cli.h"

#include "cuetext.h"

#include <QCommandLineOption>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace v24cli {

namespace {

// Shared by export and import. The first field holds the names without dashes. The second is the
// value name, so the option takes a value. The fourth is the template ParseError fills with the
// option as the user wrote it: a missing value after "--output" gives "nach --output fehlt der
// Name der Ausgabedatei", and after "-o" it gives the same text with "-o".
const OptionSpec OutputOption{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("AUSGABE"),
                              QStringLiteral("schreibt in diese Datei statt auf die Standardausgabe"),
                              QStringLiteral("nach %1 fehlt der Name der Ausgabedatei")};
// A value option shared by export and import. Its own missing-value text replaces the generic
// "nach %1 fehlt ein Wert" when Qt reports "--sep" at the end of the arguments.
const OptionSpec SepOption{
    {QStringLiteral("sep")},
    QStringLiteral("ZEICHEN"),
    QStringLiteral("Trennzeichen der CSV-Spalten: \";\" (Vorgabe beim Schreiben), \",\" oder tab"),
    QStringLiteral("nach %1 fehlt das Trennzeichen (\";\", \",\" oder tab)")};
// The empty value name makes this a flag. RunCommand's duplicate check skips it. ParseError
// reports a value given to it ("--csv=x") as "nimmt keinen Wert", so the empty missing-value text
// is never read.
const OptionSpec CsvOption{{QStringLiteral("csv")}, {}, QStringLiteral("CSV statt JSON"), {}};
// -o where the output is a V24 file and must be named.
const OptionSpec TargetOption{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("AUSGABE"),
                              QStringLiteral("schreibt das Ergebnis in diese V24-Datei"),
                              QStringLiteral("nach %1 fehlt der Name der Ausgabedatei")};
// The range of times a time tool changes.
const OptionSpec FromOption{{QStringLiteral("from")},
                            QStringLiteral("ZEIT"),
                            QStringLiteral("nur Einträge ab dieser Zeit (hh:mm:ss.cc, mm:ss.cc oder ss.cc)"),
                            QStringLiteral("nach %1 fehlt eine Zeit")};
// Following and giving timecode: v24 play and v24 show play alike.
const OptionSpec ChaseOption{
    {QStringLiteral("chase")},
    QStringLiteral("QUELLE"),
    QStringLiteral(
        "folgt Zeitcode: ltc[:GERÄT] (ALSA-Eingang, Vorgabe default), mtc:PORT (MIDI-Port: serielle "
        "Schnittstelle mit 31250 Baud oder /dev/snd/midiC*D*) oder artnet[:ADRESSE] (UDP-Port 6454, "
        "Vorgabe alle Adressen)"),
    QStringLiteral("nach %1 fehlt die Quelle")};
// This option, ChaseOption, FreewheelOption, FpsOption and SendTcOption appear in the option lists
// of play, show play and serve. Changing one of them changes the help and parsing of all three.
const OptionSpec TcOffsetOption{
    {QStringLiteral("tc-offset")},
    QStringLiteral("HH:MM:SS:FF"),
    QStringLiteral("der Zeitcode, bei dem die Zeit 00:00:00.00 liegt (Vorgabe 00:00:00:00)"),
    QStringLiteral("nach %1 fehlt ein Zeitcode")};
// A value option whose missing-value text names the frame count, so "--freewheel" at the end of a
// play call is reported as "nach --freewheel fehlt die Zahl der Bilder".
const OptionSpec FreewheelOption{
    {QStringLiteral("freewheel")},
    QStringLiteral("BILDER"),
    QStringLiteral("läuft bei Aussetzern so viele Bilder weiter, dann hält es an (Vorgabe 10)"),
    QStringLiteral("nach %1 fehlt die Zahl der Bilder")};
// The value name "N" is what OptionNames appends after "--fps", giving "--fps N" in the option
// column of CommandHelp.
const OptionSpec FpsOption{
    {QStringLiteral("fps")},
    QStringLiteral("N"),
    QStringLiteral("Bildrate 24, 25, 29.97 (Drop-Frame) oder 30: für LTC statt der erkannten, für --send-tc "
                   "(Vorgabe 25) und die Bilder in --tc-offset und tc_start"),
    QStringLiteral("nach %1 fehlt die Bildrate")};
// The fifth field, true, marks the option as repeatable. RunCommand then accepts several
// "--send-tc" values. Any other value option given twice is rejected as doubled.
const OptionSpec SendTcOption{
    {QStringLiteral("send-tc")},
    QStringLiteral("ZIEL"),
    QStringLiteral(
        "sendet den Zeitcode der Wiedergabe: mtc:PORT, artnet:ADRESSE oder ltc[:GERÄT] (ALSA-Ausgang); "
        "mehrfach möglich"),
    QStringLiteral("nach %1 fehlt das Ziel"),
    true};
// Used only by the time tools shift and scale. play and show play declare their own "--to" with
// other texts, and FindOption searches only the command's own list, so each command reports its
// own missing-value message.
const OptionSpec ToOption{{QStringLiteral("to")},
                          QStringLiteral("ZEIT"),
                          QStringLiteral("nur Einträge bis zu dieser Zeit"),
                          QStringLiteral("nach %1 fehlt eine Zeit")};
// This text is appended to the details of shift and scale with QString's operator+. The preceding
// detail texts end in a newline so it starts on a line of its own.
const QString TimeToolOutput =
    QStringLiteral("AUSGABE ist nach Zeit sortiert, Einträge gleicher Zeit in ihrer Folge. Fiele eine\n"
                   "Zeit aus 00:00:00.00 bis 46:36:12.15, nennt die Meldung den ersten solchen Eintrag\n"
                   "(Zeile und Zeit), und AUSGABE bleibt unberührt.");
// HelpOption sits in no command's option list. RunCommand and CommandHelp each append it to a
// copy, so every command accepts "-h" and "--help" and lists it last. It is also missing from
// FindOption's search and from the duplicate check.
const OptionSpec HelpOption{
    {QStringLiteral("h"), QStringLiteral("help")}, {}, QStringLiteral("diese Hilfe"), {}};

// Each entry gives, in order: name, usage lines, summary, details, options, the least and the most
// number of file arguments, the handler and the sub-commands. A most of -1 (check) means no upper
// limit, and 0 and 0 (record) means no positional argument at all. The order of the entries is the
// order of the general help, and Run finds commands by a linear search over it.
std::vector<Command> MakeCommands() {
    // In the show entry, the empty usage list keeps GeneralHelp from printing its summary, and the
    // null handler is never called because Run sends commands with sub-commands to RunGroup.
    // Sub-command names carry the group's name ("show play"), which RunGroup relies on. The record
    // details contain %1, filled with v24limits::MaxCueBytes.
    return {
        {QStringLiteral("info"),
         {QStringLiteral("info DATEI")},
         QStringLiteral("Satzlänge, Einstellungen, Anzahl der Einträge, erste und letzte Zeit"),
         {},
         {},
         1,
         1,
         Info,
         {}},
        {QStringLiteral("dump"),
         {QStringLiteral("dump DATEI")},
         QStringLiteral("eine Zeile je Eintrag: Zeit, HEX, ASCII"),
         QStringLiteral("Zuerst die Einstellungen, dann je Eintrag die Zeit ohne Umbruch nach 24 Stunden\n"
                        "(46:36:12.15), HEX und ASCII (\".\" für nicht druckbare Bytes). Taugt als\n"
                        "Textconv-Treiber für git diff."),
         {},
         1,
         1,
         Dump,
         {}},
        {QStringLiteral("export"),
         {QStringLiteral("export DATEI [-o AUSGABE.json]"),
          QStringLiteral("export DATEI --csv [--sep ZEICHEN] [-o AUSGABE.csv]")},
         QStringLiteral("die Einträge als JSON oder CSV"),
         QStringLiteral("CSV bei --csv, --sep oder einer Ausgabedatei *.csv, sonst JSON:\n"
                        "  {\"settings\": 99, \"cues\": [{\"time\": 9050, \"flag\": false, \"aux\": 0, "
                        "\"data\": \"4142\"}]}\n"
                        "CSV: Zeile 1 \"Einstellungen;99;;;\", Zeile 2 \"Zeit;HEX;ASCII;Flag;Aux\",\n"
                        "dann je Eintrag \"00:01:30.50;41 42;AB;0;0\"."),
         {OutputOption, CsvOption, SepOption},
         1,
         1,
         Export,
         {}},
        {QStringLiteral("import"),
         {QStringLiteral("import EINGABE.json -o AUSGABE.v24"),
          QStringLiteral("import EINGABE.csv -o AUSGABE.v24 [--sep ZEICHEN]")},
         QStringLiteral("schreibt JSON oder CSV als V24-Datei"),
         QStringLiteral("CSV bei --csv, --sep oder einer Eingabedatei *.csv, sonst JSON. In CSV genügen\n"
                        "Zeit und HEX; eine Kopfzeile nennt die Spalten in beliebiger Folge (Zeit und HEX\n"
                        "oder ASCII). Zeiten auch als 00:01:30,50, 1:30,5 oder 90,5. Ohne HEX sind die\n"
                        "ASCII-Zeichen die Bytes, andere Bytes als \\xHH, \\r, \\n, \\t, \\\\.\n"
                        "Das Trennzeichen wird ohne --sep aus der ersten Zeile erkannt.\n"
                        "Bei jedem Fehler bleibt AUSGABE unberührt."),
         {OutputOption, CsvOption, SepOption},
         1,
         1,
         Import,
         {}},
        {QStringLiteral("check"),
         {QStringLiteral("check DATEI..."), QStringLiteral("check --timing DATEI...")},
         QStringLiteral("prüft, ob jede Datei eine gültige V24-Datei ist"),
         QStringLiteral("Mit --timing: eine Zeile je Eintrag, der noch gesendet wird, wenn der nächste\n"
                        "beginnt; Rückgabewert 1 auch bei einer Überschneidung oder ohne Baudrate."),
         {{{QStringLiteral("timing")},
           {},
           QStringLiteral("prüft, ob jeder Eintrag gesendet ist, bevor der nächste beginnt"),
           {}}},
         1,
         -1,
         Check,
         {}},
        {QStringLiteral("play"),
         {QStringLiteral(
              "play DATEI --port GERÄT [--from ZEIT] [--to ZEIT] [--loop N] [--send-tc ZIEL --fps N]"),
          QStringLiteral(
              "play DATEI --port GERÄT --chase QUELLE [--tc-offset HH:MM:SS:FF] [--freewheel BILDER] "
              "[--fps N]")},
         QStringLiteral("spielt die Datei über die Schnittstelle ab"),
         QStringLiteral(
             "Sendet die Bytes jedes Eintrags zu seiner Zeit, mit --from und --to nur die\n"
             "Einträge dazwischen (beide eingeschlossen). --loop N spielt sie N-mal hintereinander,\n"
             "--loop 0 bis Strg+C; ein Durchlauf endet nach --to, ohne --to mit dem letzten\n"
             "Eintrag. GERÄT ist eine serielle Schnittstelle oder ein Ausgang im Netz:\n"
             "tcp:RECHNER:PORT (vor dem Start verbunden) oder udp:RECHNER:PORT (ein Datagramm je\n"
             "Eintrag), eine IPv6-Adresse in eckigen Klammern. Rückgabewert 1 auch bei einem\n"
             "Fehler der Schnittstelle, 130/143 nach Strg+C/SIGTERM.\n"
             "Mit --chase folgt die Wiedergabe einem Zeitcode (LTC, MIDI-Timecode, Art-Net): ein\n"
             "Eintrag ist fällig, wenn der Zeitcode weniger --tc-offset seine Zeit erreicht; nach vier\n"
             "gültigen Bildern synchron, bei Aussetzern Freilauf, bei Sprüngen ab der neuen Stelle, kein\n"
             "Eintrag doppelt. LTC nennt seine Bildrate nicht: sie wird aus den Bildern pro Sekunde\n"
             "erkannt, 29,97 ohne Drop-Frame liest sich als 30 (dann --fps). --from, --to und --loop\n"
             "gehen nicht mit --chase; Strg+C beendet. --send-tc gibt den Zeitcode der Wiedergabe aus."),
         {{{QStringLiteral("port")},
           QStringLiteral("GERÄT"),
           QStringLiteral("die Schnittstelle, etwa /dev/ttyUSB0, oder tcp:RECHNER:PORT, udp:RECHNER:PORT"),
           QStringLiteral("play: nach %1 fehlt ein Wert")},
          {{QStringLiteral("from")},
           QStringLiteral("ZEIT"),
           QStringLiteral("beginnt bei dieser Zeit der Liste (hh:mm:ss.cc, mm:ss.cc oder ss.cc)"),
           QStringLiteral("play: nach %1 fehlt ein Wert")},
          {{QStringLiteral("to")},
           QStringLiteral("ZEIT"),
           QStringLiteral("endet mit dieser Zeit der Liste"),
           QStringLiteral("play: nach %1 fehlt ein Wert")},
          {{QStringLiteral("loop")},
           QStringLiteral("N"),
           QStringLiteral("spielt N Durchläufe, 0: bis Strg+C"),
           QStringLiteral("play: nach %1 fehlt die Zahl der Durchläufe")},
          ChaseOption,
          TcOffsetOption,
          FreewheelOption,
          FpsOption,
          SendTcOption},
         1,
         1,
         Play,
         {}},
        {QStringLiteral("record"),
         {QStringLiteral("record --port GERÄT -o AUSGABE.v24 [--baud B] [--databits 7|8] "
                         "[--parity none|odd|even] [--stopbits 1|2] [--gap MS] [--end HEX] "
                         "[--zero start|first] [--duration S]"),
          QStringLiteral("record --recover PROTOKOLL -o AUSGABE.v24")},
         QStringLiteral("nimmt auf, was ein Gerät über die Schnittstelle sendet"),
         QStringLiteral(
             "Schneidet die empfangenen Bytes in Einträge: ein Eintrag endet nach einer Pause\n"
             "länger als --gap, nach dem Endbyte --end (es bleibt im Eintrag) und bei %1 Bytes.\n"
             "Die Zeit eines Eintrags ist die Ankunft seines ersten Bytes, auf Hundertstel\n"
             "gerundet, ab dem Start oder ab dem ersten Byte. Ohne Angaben gilt die Leitung der\n"
             "Einstellungen 99: 9600 Baud, 8 Datenbits, keine Parität, 2 Stoppbits.\n"
             "Strg+C, SIGTERM oder das Ende von --duration beenden die Aufnahme: AUSGABE wird über\n"
             "den Schreiber des Editors geschrieben, Rückgabewert 0. Fällt das Gerät aus, hält\n"
             "AUSGABE, was bis dahin ankam, Rückgabewert 1; lässt sich die Schnittstelle nicht\n"
             "öffnen, bleibt AUSGABE unberührt, Rückgabewert 1.\n"
             "Während der Aufnahme steht jeder fertige Eintrag im Protokoll AUSGABE.journal\n"
             "(spätestens nach einer Sekunde sicher auf der Platte); es wird gelöscht, sobald\n"
             "AUSGABE geschrieben ist. Endete das Programm vorher (Absturz, kill -9, Stromausfall),\n"
             "schreibt --recover die Einträge des Protokolls nach AUSGABE; solange es liegt,\n"
             "beginnt keine neue Aufnahme mit diesem AUSGABE.")
             .arg(v24limits::MaxCueBytes),
         {{{QStringLiteral("port")},
           QStringLiteral("GERÄT"),
           QStringLiteral("die Schnittstelle, etwa /dev/ttyUSB0"),
           QStringLiteral("record: nach %1 fehlt ein Wert")},
          {{QStringLiteral("o"), QStringLiteral("output")},
           QStringLiteral("AUSGABE"),
           QStringLiteral("schreibt die Aufnahme in diese V24-Datei"),
           QStringLiteral("nach %1 fehlt der Name der Ausgabedatei")},
          {{QStringLiteral("baud")},
           QStringLiteral("B"),
           QStringLiteral("Baudrate: 1200, 2400, 4800, 9600 (Vorgabe), 19200, 31250 oder 38400"),
           QStringLiteral("record: nach %1 fehlt die Baudrate")},
          {{QStringLiteral("databits")},
           QStringLiteral("7|8"),
           QStringLiteral("Datenbits, Vorgabe 8"),
           QStringLiteral("record: nach %1 fehlt die Zahl der Datenbits")},
          {{QStringLiteral("parity")},
           QStringLiteral("none|odd|even"),
           QStringLiteral("Parität: keine (Vorgabe), ungerade oder gerade"),
           QStringLiteral("record: nach %1 fehlt die Parität (none, odd oder even)")},
          {{QStringLiteral("stopbits")},
           QStringLiteral("1|2"),
           QStringLiteral("Stoppbits, Vorgabe 2"),
           QStringLiteral("record: nach %1 fehlt die Zahl der Stoppbits")},
          {{QStringLiteral("gap")},
           QStringLiteral("MS"),
           QStringLiteral("eine Pause länger als MS Millisekunden beendet einen Eintrag (Vorgabe 5)"),
           QStringLiteral("record: nach %1 fehlen die Millisekunden")},
          {{QStringLiteral("end")},
           QStringLiteral("HEX"),
           QStringLiteral("dieses Byte beendet einen Eintrag, etwa 0D"),
           QStringLiteral("record: nach %1 fehlt das Endbyte (zwei Hexziffern)")},
          {{QStringLiteral("zero")},
           QStringLiteral("start|first"),
           QStringLiteral("Zeiten ab dem Start (Vorgabe) oder ab dem ersten Byte"),
           QStringLiteral("record: nach %1 fehlt start oder first")},
          {{QStringLiteral("duration")},
           QStringLiteral("S"),
           QStringLiteral("endet nach so vielen Sekunden (auch hh:mm:ss.cc)"),
           QStringLiteral("record: nach %1 fehlt die Dauer")},
          {{QStringLiteral("recover")},
           QStringLiteral("PROTOKOLL"),
           QStringLiteral("schreibt die Einträge des Protokolls einer nicht beendeten Aufnahme"),
           QStringLiteral("record: nach %1 fehlt das Protokoll")}},
         0,
         0,
         Record,
         {}},
        {QStringLiteral("show"),
         {},
         QStringLiteral("spielt oder prüft eine Show: mehrere Listen an mehreren Ausgängen"),
         {},
         {},
         0,
         0,
         nullptr,
         {{QStringLiteral("show play"),
           {QStringLiteral("show play SHOW [--from ZEIT] [--to ZEIT] [--loop N] [--send-tc ZIEL --fps N]"),
            QStringLiteral("show play SHOW --chase QUELLE [--tc-offset HH:MM:SS:FF] [--freewheel BILDER] "
                           "[--fps N]")},
           QStringLiteral("spielt die Show: jede Liste an ihrem Ausgang, alle auf einer Uhr"),
           QStringLiteral(
               "SHOW ist eine Show-Datei (*.v24show). --from und --to gelten in der Zeit der Show\n"
               "(die Zeit eines Eintrags plus der Versatz seiner Liste), beide eingeschlossen; --loop\n"
               "wie bei play. Vor dem Start wird jede Liste gelesen und jeder Ausgang geöffnet; fehlt\n"
               "eine Datei, ist sie ungültig oder ist ein Ausgang nicht erreichbar, beginnt die Show\n"
               "nicht (Rückgabewert 1). Fällt während der Show ein Ausgang aus, spielen die anderen\n"
               "weiter; am Ende nennt die Meldung den Fehler, Rückgabewert 1. Strg+C/SIGTERM beenden\n"
               "die Show mit 130/143. Mit --chase folgt die Show einem Zeitcode wie bei play; die Zeit\n"
               "0 jeder Liste liegt dann bei ihrem tc_start (plus ihrem Versatz), so dass Listen zu\n"
               "verschiedenen Stunden desselben Zeitcodes beginnen können."),
           {{{QStringLiteral("from")},
             QStringLiteral("ZEIT"),
             QStringLiteral("beginnt bei dieser Zeit der Show (hh:mm:ss.cc, mm:ss.cc oder ss.cc)"),
             QStringLiteral("show play: nach %1 fehlt ein Wert")},
            {{QStringLiteral("to")},
             QStringLiteral("ZEIT"),
             QStringLiteral("endet mit dieser Zeit der Show"),
             QStringLiteral("show play: nach %1 fehlt ein Wert")},
            {{QStringLiteral("loop")},
             QStringLiteral("N"),
             QStringLiteral("spielt N Durchläufe, 0: bis Strg+C"),
             QStringLiteral("show play: nach %1 fehlt die Zahl der Durchläufe")},
            ChaseOption,
            TcOffsetOption,
            FreewheelOption,
            FpsOption,
            SendTcOption},
           1,
           1,
           ShowPlay,
           {}},
          {QStringLiteral("show check"),
           {QStringLiteral("show check SHOW")},
           QStringLiteral("prüft eine Show: Dateien, Ausgänge und die Zeiten jeder Liste"),
           QStringLiteral(
               "Prüft, ob jede Liste der Show lesbar ist, ob jeder Ausgang die Form eines Geräts,\n"
               "tcp:RECHNER:PORT oder udp:RECHNER:PORT hat, und ob jede Liste bei ihren\n"
               "Leitungsparametern jeden Eintrag sendet, bevor der nächste beginnt. Ein Befund je\n"
               "Zeile; Rückgabewert 0 ohne Befund, sonst 1."),
           {},
           1,
           1,
           ShowCheck,
           {}}}},
        {QStringLiteral("shift"),
         {QStringLiteral("shift DATEI --by ABSTAND [--from ZEIT] [--to ZEIT] -o AUSGABE.v24")},
         QStringLiteral("verschiebt die Zeiten der Einträge um einen Abstand"),
         QStringLiteral("Verschiebt jeden Eintrag, dessen Zeit zwischen --from und --to liegt (beide\n"
                        "eingeschlossen; ohne sie alle), um ABSTAND: Sekunden mit Komma oder Punkt\n"
                        "(1,5, -0.25, 90) oder eine Zeit mit Vorzeichen (-00:00:01.50, 1:30,5).\n") +
             TimeToolOutput,
         {{{QStringLiteral("by")},
           QStringLiteral("ABSTAND"),
           QStringLiteral("verschiebt um diesen Abstand, vorwärts oder mit \"-\" zurück"),
           QStringLiteral("nach %1 fehlt der Abstand")},
          FromOption,
          ToOption,
          TargetOption},
         1,
         1,
         Shift,
         {}},
        {QStringLiteral("scale"),
         {QStringLiteral("scale DATEI --map ALT=NEU --map ALT=NEU [--from ZEIT] [--to ZEIT] -o AUSGABE.v24")},
         QStringLiteral("streckt oder staucht die Zeiten linear durch zwei Punkte"),
         QStringLiteral("Bildet jede Zeit zwischen --from und --to (beide eingeschlossen; ohne sie alle)\n"
                        "linear ab: die alte Zeit jedes --map wird seine neue, jede andere Zeit im\n"
                        "Verhältnis, auf Hundertstel gerundet; die übrigen Einträge bleiben.\n"
                        "--map 0=0 --map 1:00=1:02 streckt eine Minute auf 62 Sekunden.\n") +
             TimeToolOutput,
         {{{QStringLiteral("map")},
           QStringLiteral("ALT=NEU"),
           QStringLiteral("eine alte Zeit und ihre neue, genau zweimal"),
           QStringLiteral("nach %1 fehlt ALT=NEU"),
           true},
          FromOption,
          ToOption,
          TargetOption},
         1,
         1,
         Scale,
         {}},
        {QStringLiteral("serve"),
         {QStringLiteral(
              "serve SHOW|DATEI [--port GERÄT] [--http ADRESSE:PORT] [--osc ADRESSE:PORT] "
              "[--osc-allow NETZ]... [--token-file DATEI] [--show-dir ORDNER] [--autostart] [--resume]"),
          QStringLiteral("serve SHOW|DATEI ... --chase QUELLE [--tc-offset HH:MM:SS:FF] [--freewheel BILDER] "
                         "[--fps N]"),
          QStringLiteral("serve SHOW|DATEI ... --send-tc ZIEL [--fps N]")},
         QStringLiteral("spielt als Dienst und nimmt Befehle über HTTP, WebSocket und OSC an"),
         QStringLiteral(
             "Lädt die Show (oder eine Liste mit --port als Show aus einer Liste) und wartet auf\n"
             "Befehle: HTTP und WebSocket auf 127.0.0.1:8024, OSC auf 127.0.0.1:8025, die\n"
             "Fernbedienung im Browser unter http://127.0.0.1:8024/#token=TOKEN. HTTP und WebSocket\n"
             "brauchen das Token: aus --token-file (nur für den Besitzer lesbar) oder einmal erzeugt\n"
             "in $XDG_STATE_HOME/kadenzo/token und nur beim ersten Start ausgegeben. OSC nimmt\n"
             "außerhalb von Loopback nur Absender aus den --osc-allow-Netzen an.\n"
             "Endete der letzte Lauf unerwartet (Absturz, Stromausfall), steht der Player und nennt\n"
             "die Stelle; mit --resume spielt er dort weiter, wo die Uhr der Show inzwischen steht.\n"
             "Mit --chase folgt die Show einem Zeitcode wie bei show play: Start schärft das Folgen\n"
             "(Zustand chasing, bis Stopp), Pause und Springen gehen dann nicht; nach einem\n"
             "unerwarteten Ende folgt er mit --resume dem Zeitcode von selbst wieder, wo er steht.\n"
             "--send-tc gibt den Zeitcode der Show aus, während sie spielt.\n"
             "Protokoll auf stderr; SIGTERM oder Strg+C beenden ihn sauber (Rückgabewert 0)."),
         {{{QStringLiteral("port")},
           QStringLiteral("GERÄT"),
           QStringLiteral("die Schnittstelle einer einzelnen Liste, etwa /dev/ttyUSB0"),
           QStringLiteral("serve: nach %1 fehlt ein Wert")},
          {{QStringLiteral("http")},
           QStringLiteral("ADRESSE:PORT"),
           QStringLiteral("HTTP und WebSocket, Vorgabe 127.0.0.1:8024"),
           QStringLiteral("serve: nach %1 fehlt ADRESSE:PORT")},
          {{QStringLiteral("osc")},
           QStringLiteral("ADRESSE:PORT"),
           QStringLiteral("OSC über UDP, Vorgabe 127.0.0.1:8025"),
           QStringLiteral("serve: nach %1 fehlt ADRESSE:PORT")},
          {{QStringLiteral("osc-allow")},
           QStringLiteral("NETZ"),
           QStringLiteral("nimmt OSC von diesem Netz an, etwa 192.168.1.0/24 (mehrfach möglich)"),
           QStringLiteral("serve: nach %1 fehlt ein Netz"),
           true},
          {{QStringLiteral("token-file")},
           QStringLiteral("DATEI"),
           QStringLiteral("das Token für HTTP und WebSocket aus dieser Datei (Modus 600)"),
           QStringLiteral("serve: nach %1 fehlt die Tokendatei")},
          {{QStringLiteral("show-dir")},
           QStringLiteral("ORDNER"),
           QStringLiteral("wo „load“ Shows sucht; Vorgabe: der Ordner der Show"),
           QStringLiteral("serve: nach %1 fehlt der Ordner")},
          {{QStringLiteral("autostart")}, {}, QStringLiteral("spielt sofort los"), {}},
          {{QStringLiteral("resume")},
           {},
           QStringLiteral(
               "spielt nach einem unerwarteten Ende an der Stelle weiter, an der die Show jetzt wäre"),
           {}},
          ChaseOption,
          TcOffsetOption,
          FreewheelOption,
          FpsOption,
          SendTcOption},
         1,
         1,
         Serve,
         {}},
    };
}

// "-o" or "--output" as the user writes it.
QString Written(const QString& name) {
    // One-letter names get one dash and longer names two: "o" becomes "-o" and "output" becomes
    // "--output". Help lines and every error message use this, so the messages show the form the
    // parser accepts.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Joins all the names as written, then the value name after one space. OutputOption becomes "-o,
// --output AUSGABE", and the flag CsvOption becomes just "--csv" because its value name is empty.
QString OptionNames(const OptionSpec& option) {
    QStringList written;
    for (const QString& name : option.names)
        written += Written(name);
    QString text = written.join(QStringLiteral(", "));
    if (!option.valueName.isEmpty())
        text += u' ' + option.valueName;
    return text;
}

// Builds the text in a QString and converts it to UTF-8 once at the end, since Print writes raw
// bytes. For each top-level command it prints its usage lines with the summary indented below. For
// a group it prints each sub-command's usage lines and summary instead.
QByteArray GeneralHelp() {
    QString text = QStringLiteral("Aufruf:\n");
    for (const Command& command : Commands()) {
        for (const QString& usage : command.usages)
            text += QStringLiteral("  v24 ") + usage + u'\n';
        // Only the show group has no usage lines, so its own summary is left out and the summaries
        // of its sub-commands stand in for it.
        if (!command.usages.isEmpty())
            text += QStringLiteral("      ") + command.summary + u'\n';
        for (const Command& sub : command.subcommands) {
            for (const QString& usage : sub.usages)
                text += QStringLiteral("  v24 ") + usage + u'\n';
            text += QStringLiteral("      ") + sub.summary + u'\n';
        }
    }
    // The fixed tail lists the calls Run answers itself before looking up a command: BEFEHL
    // --help, --help and --version. It also names the three exit codes used by FinishOutput,
    // UsageError and FileError.
    text += QStringLiteral("  v24 BEFEHL --help\n      Hilfe zu einem Befehl\n"
                           "  v24 --help\n      diese Hilfe\n"
                           "  v24 --version\n      die Version\n"
                           "\n"
                           "Rückgabewert: 0 Erfolg, 1 ungültige Daten, Fehler der Schnittstelle oder\n"
                           "Schreibfehler, 2 falscher Aufruf\n");
    return text.toUtf8();
}

// Prints the usage lines, a blank line, the summary and, if present, the details, then an option
// table. HelpOption is added to a copy of the option list so the shared table stays unchanged.
QByteArray CommandHelp(const Command& command) {
    QString text = QStringLiteral("Aufruf:\n");
    for (const QString& usage : command.usages)
        text += QStringLiteral("  v24 ") + usage + u'\n';
    text += u'\n' + command.summary + u'\n';
    if (!command.details.isEmpty())
        text += command.details + u'\n';
    text += QStringLiteral("\nOptionen:\n");
    std::vector<OptionSpec> options = command.options;
    options.push_back(HelpOption);
    // Declared as qsizetype because std::max needs both arguments of one type, and QString::size
    // returns qsizetype.
    qsizetype width = 0;
    for (const OptionSpec& option : options)
        width = std::max(width, OptionNames(option).size());
    // Each name column is padded to the longest column plus two, so the descriptions line up. For
    // export the longest is "-o, --output AUSGABE" (20 characters), so every name is padded to 22
    // before its description.
    for (const OptionSpec& option : options)
        text +=
            QStringLiteral("  ") + OptionNames(option).leftJustified(width + 2) + option.description + u'\n';
    return text.toUtf8();
}

// Declared ahead because RunGroup calls it, while its definition follows FindOption and
// ParseError, which it uses.
int RunCommand(const Command& command, const QStringList& arguments);

// "v24 show --help": the sub-commands.
QByteArray GroupHelp(const Command& command) {
    // Reached by "v24 show --help" or "v24 help show". Lists only the sub-commands' usage lines,
    // then the group summary, then for each sub-command a pointer to its own "--help" line with
    // its summary.
    QString text = QStringLiteral("Aufruf:\n");
    for (const Command& sub : command.subcommands) {
        for (const QString& usage : sub.usages)
            text += QStringLiteral("  v24 ") + usage + u'\n';
    }
    text += u'\n' + command.summary + u'\n';
    for (const Command& sub : command.subcommands)
        text += QStringLiteral("  v24 %1 --help\n      %2\n").arg(sub.name, sub.summary);
    return text.toUtf8();
}

// A command of sub-commands: the next word chooses one.
int RunGroup(const Command& command, const QStringList& arguments) {
    // Takes the part of each sub-command name after the first space, so "show play" gives "play".
    // Joined, the list reads "play oder check" in both error messages below.
    QStringList names;
    for (const Command& sub : command.subcommands)
        names += sub.name.section(u' ', 1);
    const QString choice = names.join(QStringLiteral(" oder "));
    // "v24 show" with nothing after it is a usage error whose hint points to "v24 show --help".
    if (arguments.isEmpty())
        return UsageError(QStringLiteral("%1: es fehlt %2").arg(command.name, choice), command.name);
    const QString& word = arguments.first();
    // Help is recognized only as the very next word. "v24 show play --help" instead reaches
    // RunCommand, whose parser handles the flag.
    if (word == u"--help" || word == u"-h") {
        Print(GroupHelp(command));
        return FinishOutput();
    }
    // Compares the full name, group name plus space plus word, so only "play" or "check" match.
    // The rest of the arguments go on without the chosen word. RunCommand then uses "show play" as
    // the command name, so its hints read "Hilfe: v24 show play --help".
    for (const Command& sub : command.subcommands) {
        if (sub.name == command.name + u' ' + word)
            return RunCommand(sub, arguments.mid(1));
    }
    return UsageError(
        QStringLiteral("%1: unbekannter Befehl \"%2\", erwartet wird %3").arg(command.name, word, choice),
        command.name);
}

// Searches only the command's own options by dashless name. HelpOption is not among them, so
// "help" or an empty name yields null. The pointer refers into the command's option vector and
// lives as long as the command does.
const OptionSpec* FindOption(const Command& command, const QString& name) {
    for (const OptionSpec& option : command.options) {
        if (option.names.contains(name))
            return &option;
    }
    return nullptr;
}

// The German form of the parser's complaint.
QString ParseError(const QCommandLineParser& parser, const Command& command) {
    // Unknown options are checked first. The first one is reported with dashes restored: "-x" or
    // "--xyz".
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unbekannte Option \"%1\"").arg(Written(unknown.first()));
    // Qt names the option in quotes: "Missing value after '--sep'." or "Unexpected value after '--csv'."
    static const QRegularExpression quoted(QStringLiteral("'-{1,2}([^']*)'"));
    // The capture drops the leading dashes: "Missing value after '--sep'." yields "sep", which
    // FindOption can look up.
    const QRegularExpressionMatch match = quoted.match(parser.errorText());
    // If the error text names no option in quotes, the name stays empty, no option is found, and
    // the generic message at the end is used.
    const QString name = match.hasMatch() ? match.captured(1) : QString();
    const OptionSpec* option = FindOption(command, name);
    // A known option that takes a value can only have lacked its value. Its own template is used,
    // otherwise the generic one, and %1 becomes the written name, for example "nach --sep fehlt
    // das Trennzeichen (...)".
    if (option != nullptr && !option->valueName.isEmpty()) {
        const QString message =
            option->missingValue.isEmpty() ? QStringLiteral("nach %1 fehlt ein Wert") : option->missingValue;
        return message.arg(Written(name));
    }
    // A known flag named in the error was given a value, as in "--csv=x".
    if (option != nullptr)
        return QStringLiteral("die Option %1 nimmt keinen Wert").arg(Written(name));
    // Covers errors that name no option of this command, including "--help=x", since HelpOption is
    // not searched.
    return QStringLiteral("%1: falscher Aufruf").arg(command.name);
}

// Parses the arguments against the command's options. It then runs these steps in order: help,
// doubled options, then the number of file arguments. Only after all of them pass does it call the
// handler, whose return value becomes the exit code. A parse error is reported before help, so
// "--help" together with an unknown option still fails.
int RunCommand(const Command& command, const QStringList& arguments) {
    QCommandLineParser parser;
    // A single-dash word is read as a cluster of one-letter options, not as one long option with a
    // single dash.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options may follow file names, so "export a.v24 -o b.json" is read like "export -o b.json
    // a.v24".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // A copy, so the help option is added for this parse only and the shared table keeps the
    // command's own options.
    std::vector<OptionSpec> options = command.options;
    options.push_back(HelpOption);
    for (const OptionSpec& option : options) {
        // With an empty value name, Qt treats the option as a flag that takes no value.
        QCommandLineOption qtOption(option.names, option.description, option.valueName);
        parser.addOption(qtOption);
    }
    // The parser wants the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("v24")} + arguments))
        return UsageError(ParseError(parser, command), command.name);
    // Help is honoured only after a successful parse. It wins over missing or surplus files, so
    // "v24 import --help" prints help without needing an input file.
    if (parser.isSet(QStringLiteral("help"))) {
        Print(CommandHelp(command));
        return FinishOutput();
    }
    // Qt accepts a value option many times and keeps every value. Unless the option is marked
    // repeatable, two values are refused: "-o a --output b" counts as two because both names
    // belong to one option. Flags are not checked, since their value name is empty.
    for (const OptionSpec& option : command.options) {
        if (!option.valueName.isEmpty() && !option.repeatable &&
            parser.values(option.names.first()).size() > 1) {
            return UsageError(QStringLiteral("die Option %1 ist doppelt").arg(Written(option.names.first())),
                              command.name);
        }
    }
    // The positional arguments are the file names. For commands whose most is 0, any positional
    // argument is an error.
    const QStringList files = parser.positionalArguments();
    if (files.size() < command.minFiles)
        return UsageError(QStringLiteral("%1: es fehlt der Name einer Datei").arg(command.name),
                          command.name);
    // For commands that take no file, such as record, the message names the first stray word
    // instead of counting.
    if (command.maxFiles == 0 && !files.isEmpty())
        return UsageError(QStringLiteral("%1: unerwartetes Argument \"%2\"").arg(command.name, files.first()),
                          command.name);
    // A most of -1 skips this check, so check takes any number of files. With a most of 1 the
    // message says one file is expected. Otherwise it says there are too many.
    if (command.maxFiles >= 0 && files.size() > command.maxFiles) {
        return UsageError(command.maxFiles == 1
                              ? QStringLiteral("%1: nur eine Datei wird erwartet").arg(command.name)
                              : QStringLiteral("%1: zu viele Dateien").arg(command.name),
                          command.name);
    }
    // The handler receives the parser by reference inside Invocation. The parser is local, so the
    // handler must not keep it past its return.
    return command.handler(Invocation{parser, command.name, files});
}

} // namespace

// A function-local static, built by MakeCommands on the first call and returned unchanged
// afterwards. Iterators and pointers into it, such as those from Run and FindOption, stay valid
// for the program's life.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = MakeCommands();
    return commands;
}

// Dispatches the arguments that follow the program name. It handles the general help and version
// forms itself, then finds the command by its first word and hands the remaining words to RunGroup
// or RunCommand.
int Run(const QStringList& arguments) {
    // With no arguments, the usage error carries no command name, so its hint points only to "v24
    // --help".
    if (arguments.isEmpty())
        return UsageError(QStringLiteral("es fehlt ein Befehl"));
    const QString& word = arguments.first();
    // "help" followed by more words is rewritten and run again. "help show play" becomes
    // Run({"show", "play", "--help"}), reaching CommandHelp through RunGroup and RunCommand. "help
    // help" becomes Run({"help", "--help"}), then Run({"--help", "--help"}), which prints the
    // general help.
    if (word == u"--help" || word == u"-h" || word == u"help") {
        // "v24 help export" is "v24 export --help", "v24 help show play" "v24 show play --help".
        if (word == u"help" && arguments.size() > 1)
            return Run(arguments.mid(1) + QStringList{QStringLiteral("--help")});
        Print(GeneralHelp());
        return FinishOutput();
    }
    // The version text is built by joining adjacent string literals, so KADENZO_VERSION must
    // expand to a string literal. Print takes the resulting char array as a QByteArray.
    if (word == u"--version" || word == u"-v") {
        Print("v24 (ORVANDE Kadenzo), Version " KADENZO_VERSION "\n");
        return FinishOutput();
    }
    // Only top-level names are matched, and exactly. "show" is found, but "play" here means the
    // single-list play command, never "show play".
    const std::vector<Command>& commands = Commands();
    const auto command =
        std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == word; });
    if (command == commands.end())
        return UsageError(QStringLiteral("unbekannter Befehl \"%1\"").arg(word));
    // A command with sub-commands never reaches RunCommand with its own entry, so its null handler
    // is never called.
    if (!command->subcommands.empty())
        return RunGroup(*command, arguments.mid(1));
    return RunCommand(*command, arguments.mid(1));
}

// ---- option values -----------------------------------------------------------------------------------

bool ReadNumber(const QString& text, std::int64_t min, std::int64_t max, std::int64_t& value) {
    // Digits only: no sign, no blanks, no "0x"; eighteen of them cannot overflow.
    if (text.isEmpty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    // Sign, blanks and other characters were rejected above, so this is never negative. Eighteen
    // nines stay below the int64 maximum of about 9.2e18. The range is inclusive: ReadNumber("25",
    // 1, 100, v) sets v to 25, while "0" with min 1 fails.
    const std::int64_t read = text.toLongLong();
    if (read < min || read > max)
        return false;
    // The output is written only on success. On any failure the caller's value keeps whatever it
    // held before.
    value = read;
    return true;
}

// Converts the text to UTF-8 and hands its bytes to cuetext::ReadTime. The string_view uses the
// array's size, not a terminator, and the local array outlives the call. On failure, only the
// error is set and the time is left untouched.
bool ReadTimeValue(const QString& text, std::int32_t& time, QString& error) {
    const QByteArray utf8 = text.toUtf8();
    const cuetext::TimeRead read =
        cuetext::ReadTime(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!read.Ok()) {
        error = QString::fromStdString(read.error);
        return false;
    }
    time = read.time;
    return true;
}

// ---- output ------------------------------------------------------------------------------------------

bool Print(const QByteArray& text) {
    // Returns true only if fwrite accepted every byte. Because stdout is buffered, that does not
    // prove the bytes arrived. The help and version paths in this file ignore the result and
    // finish with FinishOutput, which catches a write error through the sticky ferror flag.
    return std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout) ==
           static_cast<std::size_t>(text.size());
}

// Must run after the last Print. A failed flush, or an error flagged by any earlier write to
// stdout, turns an otherwise successful command into ExitFailed, with a message on stderr.
int FinishOutput() {
    // Stdout is buffered: only a successful flush proves that everything arrived.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintError(QStringLiteral("die Ausgabe kann nicht geschrieben werden"));
        return ExitFailed;
    }
    return ExitOk;
}

// Prefixes "v24: " and adds a newline, then writes the whole line as UTF-8 in a single fputs call
// so the German text keeps its umlauts.
void PrintError(const QString& text) {
    std::fputs((u"v24: " + text + u'\n').toUtf8().constData(), stderr);
}

// Always returns ExitUsage, so callers return its result directly. With a command name, the hint
// names both that command's help and the general help ("Hilfe: v24 show play --help oder v24
// --help"). Without one, as in Run's own errors, it names only "v24 --help".
int UsageError(const QString& text, const QString& command) {
    PrintError(text);
    if (command.isEmpty())
        std::fputs("Hilfe: v24 --help\n", stderr);
    else
        std::fputs((QStringLiteral("Hilfe: v24 ") + command + QStringLiteral(" --help oder v24 --help\n"))
                       .toUtf8()
                       .constData(),
                   stderr);
    return ExitUsage;
}

// Reports a file problem as "v24: PFAD: GRUND" and returns ExitFailed (not ExitUsage), since the
// call itself was valid.
int FileError(const QString& path, const QString& reason) {
    PrintError(path + u": " + reason);
    return ExitFailed;
}

} // namespace v24cli
