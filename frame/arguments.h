// The command line of a program of options and names, as sigscan and
// binsig take theirs: options first, each a dash, a letter and its value
// attached (-b2400, -ttake2.wav, -p"my page.html"), then the names.  "--"
// ends the options, so that the names after it may begin with a dash; "-"
// alone is a name (standard input, where the program reads one).  -h,
// --help and --version are answered wherever they stand before "--".
//
// Every mistake ends the run with RunRefused: one line on standard error
// that says what is wrong ("binsig: unknown option --nope"), then the
// usage, so that a user never has to guess from the usage alone.
#pragma once

#include "frame/frame.h"

// One option a program takes: -<letter>, with a value attached or none.
struct OptionRule {
  char letter;
  const char* takes;  // what its value is, "value" or "file name"; nullptr for a switch
  bool number;        // the value is a number: only digits given apart are taken for it
};

// What a program's command line is: fixed, one for the program.
struct CommandLineRules {
  const char* program;  // its name, which begins each complaint line
  const char* usage;    // what follows a complaint: the usage line(s), CR LF ended
  const char* help;     // -h and --help, on standard output
  const char* version;  // --version, on standard output
  const OptionRule* options;
  DWORD optionCount;
};

struct CommandLine {
  const CommandLineRules* rules;
  char* at;           // where the next argument is looked for
  bool namesBegun;    // a name was met: no option may follow
  bool optionsEnded;  // "--" was met: everything is a name
  char line[ComplaintBytes];
};

// One argument, cut out of the command line where it stands and unquoted.
struct Argument {
  char letter;  // an option's letter; 0 for a name
  char* text;   // the whole argument, "-r8000" or the name
  char* value;  // an option's value, after its letter ("" for a switch), or the name
};

// Steps over the program's own name, to scan the rest by the rules.
void StartCommandLine(CommandLine* c, const CommandLineRules* rules);

// The next argument into *a; false at the end.  Answers -h, --help and
// --version, and refuses an argument with a double quote in it (no name
// holds one), an empty name, an unknown option, a switch with a value, an
// option without its value, and an option after the names.
bool NextArgument(CommandLine* c, Argument* a);

// Ends the run for a mistake on the command line: the complaint line
// "<program>: <what><name>: <detail>" (none when what is nullptr), the
// usage, status RunRefused.
[[noreturn]] void RefuseCommandLine(CommandLine* c, const char* what, const char* name, const char* detail);

// A value the program cannot take: "<program>: -r7999: -r takes <takes>",
// takes saying the range, "8000 to 192000 samples a second" say.
[[noreturn]] void RefuseValue(CommandLine* c, const Argument* a, const char* takes);

// Two options that cannot stand together: "<program>: <first> and
// <second> conflict: <why>", first and second as the user wrote them.
[[noreturn]] void RefuseConflict(CommandLine* c, const char* first, const char* second, const char* why);
