/*
 * Turns report text into one ReportLine for each line that opens with a number of two digits or
 * more and a clock time and has at least seven fields. Other lines are dropped without an error.
 * The first seven fields count by position, while the rest are searched for key words, so the
 * wording between may vary.
 */
#include "bench/report_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace quality {
namespace {

bool ParseClock(const std::string& text, double* seconds) {
  double total = 0, part = 0;
  size_t colons = 0;
  // Runs one step past the last character to fold in the final part: "1:02.5" gives 1, then 1 * 60
  // + 2.5 = 62.5.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':') {
      total = total * 60 + part;
      part = 0;
      colons += i < text.size();
      continue;
    }
    char* end;
    part = std::strtod(text.c_str() + i, &end);
    if (end == text.c_str() + i) return false;
    i = size_t(end - text.c_str()) - 1;
  }
  *seconds = total;
  // A plain number without a colon is no time.
  return colons > 0;
}

// A field without the punctuation a sentence puts after it.
std::string Bare(std::string field) {
  while (!field.empty() && std::ispunct(static_cast<unsigned char>(field.back()))) field.pop_back();
  return field;
}

}  // namespace

std::vector<ReportLine> ParseReport(const std::string& report) {
  std::vector<ReportLine> lines;
  std::istringstream in(report);
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                               std::istream_iterator<std::string>()};
    ReportLine line;
    if (f.size() < 7 || f[0].size() < 2 ||
        f[0].find_first_not_of("0123456789") != std::string::npos ||
        !ParseClock(f[1], &line.seconds))
      continue;
    line.number = f[0];
    line.word = Bare(f[6]);
    for (size_t i = 7; i < f.size(); ++i) {
      // Index where the "1" of "1 in R" must stand, past an optional "about".
      size_t one = i + 1 < f.size() && f[i + 1] == "about" ? i + 2 : i + 1;
      // The floor of 1 keeps an unreadable R, which atof turns into 0, from dividing by zero; "1
      // in 250" gives 0.004.
      if (f[i] == "risk" && one + 2 < f.size() && f[one] == "1" && f[one + 1] == "in")
        line.risk = 1 / std::max(1.0, std::atof(f[one + 2].c_str()));
      if (f[i] == "likely" && i + 1 < f.size() && Bare(f[i + 1]) == "wrong") line.risk = 1;
      if (f[i] == "takes" && i + 1 < f.size() &&
          std::isdigit(static_cast<unsigned char>(f[i + 1][0]))) {
        std::istringstream list(f[i + 1]);
        for (std::string take; std::getline(list, take, ',');)
          line.takes.push_back(std::atoi(take.c_str()));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace quality
