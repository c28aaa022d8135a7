// sigscan's error line.
#include "sigscan/complaint.h"

#include "text/text.h"

const char* Complaint(const char* what, const char* name, const char* detail) {
  static char text[1024];
  const char* end = text + sizeof text - 3;  // CR LF NUL always fit
  char* p = AppendTextWithin(AppendTextWithin(text, "sigscan: ", end), what, end);
  if (name != nullptr) p = AppendTextWithin(p, name, end);
  if (detail != nullptr) p = AppendTextWithin(AppendTextWithin(p, ": ", end), detail, end);
  p = AppendText(p, "\r\n");
  *p = 0;
  return text;
}
