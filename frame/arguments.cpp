// The option scanner: each argument cut out where it stands, unquoted,
// told apart as an option or a name, and every mistake named.
#include "frame/arguments.h"

#include "text/text.h"

// "<program>: " and the parts, nullptr ones left out, then CR LF: a
// complaint whose name stands inside it rather than before a detail.
static const char* Line(CommandLine* c, const char* const* parts, int count) {
  const char* end = c->line + ComplaintBytes - 3;  // CR LF NUL always fit
  char* p = AppendTextWithin(AppendTextWithin(c->line, c->rules->program, end), ": ", end);
  for (int i = 0; i < count; ++i)
    if (parts[i] != nullptr) p = AppendTextWithin(p, parts[i], end);
  p = AppendText(p, "\r\n");
  *p = 0;
  return c->line;
}

[[noreturn]] static void Refuse(CommandLine* c, const char* line) {
  WriteStandardError(line);
  EndWith(c->rules->usage, RunRefused);
}

void RefuseCommandLine(CommandLine* c, const char* what, const char* name, const char* detail) {
  if (what == nullptr) EndWith(c->rules->usage, RunRefused);
  Refuse(c, ComplaintLine(c->line, c->rules->program, what, name, detail));
}

void RefuseValue(CommandLine* c, const Argument* a, const char* takes) {
  char option[3] = {'-', a->letter, 0};
  const char* parts[] = {a->text, ": ", option, " takes ", takes};
  Refuse(c, Line(c, parts, 5));
}

void RefuseConflict(CommandLine* c, const char* first, const char* second, const char* why) {
  const char* parts[] = {first, " and ", second, " conflict: ", why};
  Refuse(c, Line(c, parts, 5));
}

void StartCommandLine(CommandLine* c, const CommandLineRules* rules) {
  c->rules = rules;
  c->at = NextToken(GetCommandLineA()).end;
  c->namesBegun = false;
  c->optionsEnded = false;
}

// Cuts the next argument out of the command line; nullptr at the end.
static char* Cut(CommandLine* c) {
  Token t = NextToken(c->at);
  c->at = t.end;
  if (t.length == 0) return nullptr;
  if (*t.end != 0) {
    *t.end = 0;
    c->at = t.end + 1;
  }
  return t.start;
}

static const OptionRule* RuleFor(const CommandLine* c, char letter) {
  for (DWORD i = 0; i < c->rules->optionCount; ++i)
    if (c->rules->options[i].letter == letter) return &c->rules->options[i];
  return nullptr;
}

// An option given its value apart, "-b 2400": the line shows it attached,
// when what follows looks like the value meant.
[[noreturn]] static void RefuseDetachedValue(CommandLine* c, const char* text, const OptionRule* rule) {
  char* next = Cut(c);
  bool shown = next != nullptr && next[0] != '-' && (!rule->number || (next[0] >= '0' && next[0] <= '9'));
  const char* parts[] = {text, " needs its ", rule->takes, " attached", shown ? ": " : nullptr,
                         shown ? text : nullptr, shown ? next : nullptr};
  Refuse(c, Line(c, parts, 7));
}

bool NextArgument(CommandLine* c, Argument* a) {
  for (;;) {
    char* text = Cut(c);
    if (text == nullptr) return false;
    // "-pmy page.html" quoted whole, or -p"my page.html": both the page.
    PathUnquoteSpacesA(text);
    bool option = !c->optionsEnded && text[0] == '-' && text[1] != 0;
    if (option && text[1] != '-') PathUnquoteSpacesA(text + 2);
    for (const char* p = text; *p != 0; ++p)
      if (*p == '"') RefuseCommandLine(c, "an argument holds a double quote, which no file name can", nullptr, nullptr);
    if (text[0] == 0) RefuseCommandLine(c, "an empty name", nullptr, nullptr);
    if (!c->optionsEnded) {
      if (SameText(text, "-h") || SameText(text, "--help")) PrintAndEnd(c->rules->help);
      if (SameText(text, "--version")) PrintAndEnd(c->rules->version);
      if (SameText(text, "--")) {
        c->optionsEnded = true;
        continue;
      }
    }
    a->text = text;
    if (!option) {
      c->namesBegun = true;
      a->letter = 0;
      a->value = text;
      return true;
    }
    const OptionRule* rule = text[1] == '-' ? nullptr : RuleFor(c, text[1]);
    if (rule == nullptr) RefuseCommandLine(c, "unknown option ", text, nullptr);
    if (c->namesBegun) {
      const char* parts[] = {text, " after the names: options come first"};
      Refuse(c, Line(c, parts, 2));
    }
    a->letter = text[1];
    a->value = text + 2;
    if (rule->takes == nullptr && a->value[0] != 0) {
      char letter[3] = {'-', a->letter, 0};
      const char* parts[] = {text, ": ", letter, " takes no value"};
      Refuse(c, Line(c, parts, 4));
    }
    if (rule->takes != nullptr && a->value[0] == 0) RefuseDetachedValue(c, text, rule);
    return true;
  }
}
