#pragma once

// The text cases of the cue-text codec (files/cuetext.h), one table for every test that reads or
// writes a cue as text: the codec's own, the cue lines (clipboard, CSV), `v24` and the window. Each
// caller feeds the cases through its own path and expects the same outcome.

#include <array>
#include <cstdint>

namespace cuetextcases {

// A time text and its value in hundredths; refused when time is -1, and then the message holds
// errorPart (which quotes the whole text).
struct TimeCase {
    const char* name;
    const char* text;
    std::int32_t time;
    const char* errorPart;
};

inline constexpr TimeCase Times[] = {
    {"grid form", "00:01:30.50", 9050, nullptr},
    {"one hour digit", "0:01:30.50", 9050, nullptr},
    {"leading zeros", "0000046:36:12.15", 16777215, nullptr},
    {"a day, no wrap", "24:00:00.00", 8640000, nullptr},
    {"24-bit limit", "46:36:12.15", 16777215, nullptr},
    {"decimal comma", "00:00:01,50", 150, nullptr},
    {"minutes and seconds", "1:30.50", 9050, nullptr},
    {"short, comma, one decimal", "1:30,5", 9050, nullptr},
    {"many minutes", "90:00.00", 540000, nullptr},
    {"seconds only, comma", "90,5", 9050, nullptr},
    {"seconds only, point", "0.07", 7, nullptr},
    {"no fraction", "00:00:01", 100, nullptr},
    {"whole seconds", "5", 500, nullptr},
    {"three decimals round down", "1.004", 100, nullptr},
    {"three decimals round up", "1.005", 101, nullptr},
    {"rounding carries", "59.999", 6000, nullptr},
    {"rounding reaches the limit", "46:36:12.149", 16777215, nullptr},
    {"past 24 bits", "46:36:12.16", -1, "\"46:36:12.16\" liegt über 46:36:12.15"},
    {"past 24 bits by rounding", "46:36:12.155", -1, "\"46:36:12.155\" liegt über"},
    {"many hours", "99999999999:00:00.00", -1, "\"99999999999:00:00.00\" liegt über"},
    {"minute 60", "1:60:00.00", -1, "die Minuten 60 in \"1:60:00.00\""},
    {"second 60", "1:00:60.00", -1, "die Sekunden 60 in \"1:00:60.00\""},
    {"short form, second 60", "1:60,0", -1, "die Sekunden 60 in \"1:60,0\""},
    {"one minute digit", "1:0:00.00", -1, "\"1:0:00.00\" ist keine Zeit"},
    {"four parts", "1:00:00:00.00", -1, "\"1:00:00:00.00\" ist keine Zeit"},
    {"empty fraction", "1:00.", -1, "\"1:00.\" ist keine Zeit"},
    {"two fractions", "1.00,5", -1, "\"1.00,5\" ist keine Zeit"},
    {"no hours", ":00:00.00", -1, "\":00:00.00\" ist keine Zeit"},
    {"negative", "-0:00:00.01", -1, "\"-0:00:00.01\" ist keine Zeit"},
    {"blank inside", "1: 0:00.00", -1, "\"1: 0:00.00\" ist keine Zeit"},
    {"letters", "1:3O.00", -1, "\"1:3O.00\" ist keine Zeit"},
    {"Arabic-Indic digit", "\xD9\xA1:00.00", -1, "\"\xD9\xA1:00.00\" ist keine Zeit"},
};

// A signed offset for the time tools: -1 in `valid` marks a refusal.
struct OffsetCase {
    const char* name;
    const char* text;
    std::int32_t offset;
    bool valid;
};

inline constexpr OffsetCase Offsets[] = {
    {"plain", "1:30,5", 9050, true},
    {"plus", "+0.01", 1, true},
    {"minus", "-1:00:00.00", -360000, true},
    {"minus the limit", "-46:36:12.15", -16777215, true},
    {"seconds, decimal comma", "1,5", 150, true},
    {"seconds, minus and point", "-0.25", -25, true},
    {"whole seconds", "90", 9000, true},
    {"minus, grid form", "-00:00:01.50", -150, true},
    {"two signs", "--1.00", 0, false},
    {"sign alone", "-", 0, false},
    {"past the limit", "-46:36:12.16", 0, false},
};

// HEX text and the bytes it reads as (hex without blanks); refused when bytes is nullptr.
struct HexCase {
    const char* name;
    const char* text;
    const char* bytes;
    const char* errorPart;
};

inline constexpr HexCase Hexes[] = {
    {"pairs with blanks", "41 42 0D", "41420d", nullptr},
    {"without blanks", "41420d", "41420d", nullptr},
    {"lower and upper case", "aB Cd", "abcd", nullptr},
    {"groups of pairs", "4142 43", "414243", nullptr},
    {"blanks around and doubled", " 41  42 ", "4142", nullptr},
    {"empty", "", "", nullptr},
    {"odd", "414", nullptr, "ungerade Anzahl Hexziffern in \"414\""},
    {"odd group", "41 4", nullptr, "ungerade Anzahl Hexziffern in \"4\""},
    {"not a digit", "41 4G", nullptr, "\"G\" ist keine Hexziffer (Zeichen 5)"},
    {"umlaut", "ä1", nullptr, "\"ä\" ist keine Hexziffer (Zeichen 1)"},
    {"tab between pairs", "41\t42", nullptr, "\"?\" ist keine Hexziffer (Zeichen 3)"},
};

// ASCII text with escapes and its bytes (hex); refused when bytes is nullptr. `written` is how the
// codec writes those bytes back (nullptr: the same as text).
struct AsciiCase {
    const char* name;
    const char* text;
    const char* bytes;
    const char* written;
    const char* errorPart;
};

inline constexpr AsciiCase Asciis[] = {
    {"plain", "Hi", "4869", nullptr, nullptr},
    {"blank and tilde, the printable edges", " ~", "207e", nullptr, nullptr},
    {"escapes", "\\r\\n\\t\\\\", "0d0a095c", nullptr, nullptr},
    {"hex escape, either case", "\\x1B\\xff\\x00\\x7f", "1bff007f", "\\x1B\\xFF\\x00\\x7F", nullptr},
    {"escaped printable", "\\x41", "41", "A", nullptr},
    {"empty", "", "", nullptr, nullptr},
    {"unknown escape", "a\\q", nullptr, nullptr, "\"\\q\" (Zeichen 2) ist keine gültige Folge"},
    {"short hex escape", "\\x4", nullptr, nullptr, "\"\\x4\" (Zeichen 1) braucht zwei Hexziffern"},
    {"backslash at the end", "ab\\", nullptr, nullptr, "\"\\\" (Zeichen 3) ist keine gültige Folge"},
    {"umlaut", "Grüße", nullptr, nullptr, "\"ü\" (Zeichen 3) ist kein druckbares ASCII-Zeichen"},
    {"DEL", "a\x7f", nullptr, nullptr, "(Zeichen 2) ist kein druckbares ASCII-Zeichen"},
    {"tab character", "a\tb", nullptr, nullptr, "(Zeichen 2) ist kein druckbares ASCII-Zeichen"},
};

// A settings byte: its line in `v24 info` and `v24 dump`, and the four status-bar panels.
struct SettingsCase {
    const char* name;
    std::uint8_t settings;
    const char* text;
    std::array<const char*, 4> panels; // all nullptr: no settings
};

inline constexpr SettingsCase Settings[] = {
    {"99, default",
     99,
     "99 (9600 Baud, 8 bit, No parity, 2 Stopbits)",
     {" 9600 Baud", " 8 bit", " No parity", " 2 Stopbits"}},
    {"227, bit 7 not shown",
     227,
     "227 (9600 Baud, 8 bit, No parity, 2 Stopbits)",
     {" 9600 Baud", " 8 bit", " No parity", " 2 Stopbits"}},
    {"254, no defined parity",
     254,
     "254 (31250 Baud, 8 bit, 2 Stopbits)",
     {" 31250 Baud", " 8 bit", " ", " 2 Stopbits"}},
    {"7, no defined rate",
     7,
     "7 (???? Baud, 7 bit, No parity, 1 Stopbit)",
     {" ???? Baud", " 7 bit", " No parity", " 1 Stopbit"}},
    {"74, odd parity",
     74,
     "74 (4800 Baud, 8 bit, Odd parity, 1 Stopbit)",
     {" 4800 Baud", " 8 bit", " Odd parity", " 1 Stopbit"}},
    {"255, no settings", 255, "255 (keine Einstellungen)", {nullptr, nullptr, nullptr, nullptr}},
};

} // namespace cuetextcases
