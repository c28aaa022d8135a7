// sigscan's report as the quality benchmark reads it: its block lines,
// in whatever form they take.
#pragma once

#include <string>
#include <vector>

namespace quality {

// One block line of sigscan's report, read as loosely as its forms allow:
//   NN  m:ss.mmm  +|-  CELL  AAAA-BBBB|raw|-  BYTES  WORD [details]  [takes 1,2[ combined]] [...]
// a number of two digits or more, a time, then fields, the word the
// seventh: ok, mended, weak, conflict, BAD, raw or cut. A risk reads
// "risk [about] 1 in R" or "likely wrong" (1).
struct ReportLine {
  std::string number;  // as printed: it names the block file
  double seconds = 0;
  std::string word;
  double risk = 0;         // the estimated chance that the file is wrong
  std::vector<int> takes;  // empty: not said
};

std::vector<ReportLine> ParseReport(const std::string& report);

}  // namespace quality
