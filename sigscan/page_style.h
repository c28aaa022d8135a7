// The page's colours, each with what it means: the style sheet and the
// key (the legend) are both written from one table, so that the key names
// every colour the drawings use.
#pragma once

#include "sigscan/page.h"

// How sure a cell is, as the page tints it: by the chance that it is the
// other bit, from its soft value |q| (quarter nats; the chance is about
// e^(-|q|/4)).  0: a chance of one in a million or less, untinted.
uint32_t ChanceTint(uint32_t sure);

// The class of a cell's tint, "" for none: "c1" over one in a million,
// "c2" over one in a thousand, "c3" over one in ten.
const char* ChanceClass(uint32_t sure);

// The style sheet.
void PutStyle(PageOut* o);

// The key: every colour of the page and what it means.
void PutKey(PageOut* o);
