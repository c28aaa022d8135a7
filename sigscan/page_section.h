// A block's section on the page.
#pragma once

#include "sigscan/page_draw.h"

// Block k's section: its report line (made again in the writing's
// report) under the columns' names, every take's strip and its zooms.
void PutSection(Writing* w, DWORD k);
