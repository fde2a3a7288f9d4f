#pragma once

// zorvel-cli's options, each declared once: its names, its value, range and
// default, its help text, whether it changes the result, the commands it
// belongs to and what it sets. The parser, --help, the settings key of
// --skip-existing and the tests of the man page and the completion all read
// this table.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace zorvel::cli {

// What an option takes after its name.
enum class Argument {
    None,      // --swap
    Required,  // --level N, --level=N, -j N, -jN
    Optional,  // --align, --align=try (attached only)
};

// What its value is, for the completion: a number (nothing to complete), a
// file, a folder, or one of a few words.
enum class ValueKind { None, Number, File, Folder, Words };

// The commands: a run of pairs (with --help and --version), or --evaluate.
enum CommandSet : unsigned { kForRun = 1u << 0, kForEvaluate = 1u << 1 };

// The part of --help an option is listed in.
enum class Section { Pairs, StereoFiles, Results, Controls, Alignment, Methods, Running, Shards, Evaluate };

// Where an option's entry in --help is.
enum class HelpEntry {
    Own,           // an entry of its own
    WithPrevious,  // its name beside the previous row's entry (--right-dir)
    InCommand,     // named in its command's entry (--json)
};

// The state of one parse, which an option's reader changes.
struct ParsedCall {
    CommandLine line;
    bool methodGiven = false;
    bool glassesGiven = false;
};

struct OptionRow;

// An option as written: its name ("--level" or "-j") and its value, if any.
struct GivenOption {
    std::string name;
    std::string value;
    bool hasValue = false;
};

using ApplyOption = void (*)(ParsedCall& call, const OptionRow& row, const GivenOption& given);
using WordList = std::vector<std::string> (*)();

struct OptionRow {
    const char* name = "";              // the long name, without "--"
    char shortName = 0;                 // 0: none
    Argument argument = Argument::None;
    ValueKind kind = ValueKind::None;
    const char* valueName = nullptr;    // in --help: N, FILE, position|name
    long long low = 0, high = -1;       // a whole number's range; none when low > high
    const char* defaultText = nullptr;  // the value when the option is not given
    WordList words = nullptr;           // the values of a Words option
    // The help text, its lines separated by '\n'; {range}, {default} and
    // {words} stand for those of the row.
    const char* help = nullptr;
    const char* helpAfter = nullptr;    // text after the entry, as it stands
    Section section = Section::Pairs;
    HelpEntry entry = HelpEntry::Own;
    bool changesResult = false;         // part of the settings key
    unsigned commands = kForRun;
    Command selects = Command::Run;     // a command's own word (--evaluate) selects it
    ApplyOption apply = nullptr;

    constexpr OptionRow Short(char c) const { OptionRow r = *this; r.shortName = c; return r; }
    constexpr OptionRow Value(Argument a, ValueKind k, const char* shown) const
    {
        OptionRow r = *this;
        r.argument = a;
        r.kind = k;
        r.valueName = shown;
        return r;
    }
    constexpr OptionRow Range(long long from, long long to) const { OptionRow r = *this; r.low = from; r.high = to; return r; }
    constexpr OptionRow Default(const char* text) const { OptionRow r = *this; r.defaultText = text; return r; }
    constexpr OptionRow Words(WordList list) const { OptionRow r = *this; r.words = list; return r; }
    constexpr OptionRow Help(Section s, const char* text) const { OptionRow r = *this; r.section = s; r.help = text; return r; }
    constexpr OptionRow After(const char* text) const { OptionRow r = *this; r.helpAfter = text; return r; }
    constexpr OptionRow Entry(HelpEntry e) const { OptionRow r = *this; r.entry = e; return r; }
    constexpr OptionRow ChangesResult() const { OptionRow r = *this; r.changesResult = true; return r; }
    constexpr OptionRow For(unsigned c) const { OptionRow r = *this; r.commands = c; return r; }
    constexpr OptionRow Selects(Command c) const { OptionRow r = *this; r.selects = c; return r; }

    bool HasRange() const { return low <= high; }
    bool BelongsTo(Command command) const;
    // "--level", or "-j" when it has a short name.
    std::string ShortestName() const;
};

// The rows, in the order --help lists them within each section.
const std::vector<OptionRow>& OptionRows();

// The row named "--name" (or "-c") of the command, or nullptr.
const OptionRow* FindOption(const std::string& written, Command command);

// The text of one section of --help.
std::string HelpSectionText(Section section);

}  // namespace zorvel::cli
