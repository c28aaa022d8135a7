// sigscan's error line.
#include "sigscan/complaint.h"

#include "frame/frame.h"

const char* Complaint(const char* what, const char* name, const char* detail) {
  // Static, so the text outlives the call; each call reuses this one buffer.
  static char text[ComplaintBytes];
  return ComplaintLine(text, "sigscan", what, name, detail);
}
