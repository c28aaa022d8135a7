// The one line sigscan's errors take on standard error.
#pragma once

// "sigscan: ", what, the name and ": " detail when given, CR LF; a name
// too long for the line is cut.
const char* Complaint(const char* what, const char* name, const char* detail);
