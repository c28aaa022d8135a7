// The overview of a take on the page.
#pragma once

#include "sigscan/page_draw.h"

// Take take's overview: its name, rate and length, and a drawing of the
// whole recording with its readings.
void PutOverview(Writing* w, DWORD take);
