// The clock of every report: m:ss.mmm for any frame and rate a header can
// give, the minutes never cut to 32 bits.
#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace {

std::string Clock(uint64_t frame, uint32_t rate, bool millis) {
  char text[48];
  return std::string(text, AppendClock(text, frame, rate, millis));
}

TEST(Clock, AnyFrameAtAnyRate) {
  struct Case {
    uint64_t frame;
    uint32_t rate;
    bool millis;
    const char* clock;
  } cases[] = {
      {0, 44100, true, "0:00.000"},
      {44099, 44100, true, "0:00.999"},
      {44100 * 61 + 22050, 44100, true, "1:01.500"},
      {44100ull * 3600, 44100, false, "60:00"},
      {0xFFFFFFFFull, 1, true, "71582788:15.000"},                 // past 32 bits of seconds
      {0xFFFFFFFFFFFFFFFFull, 1, false, "307445734561825860:15"},  // past 32 bits of minutes
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu, true, "71582788:17.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clock(c.frame, c.rate, c.millis), c.clock) << c.frame << " at " << c.rate;
}

}  // namespace
