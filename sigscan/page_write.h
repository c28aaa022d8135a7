// Writing sigscan's page at the end of a run: one self-contained HTML
// page with inline SVG (no script, nothing from outside), drawn from what
// page_collect.cpp kept and from the run's final list of blocks, at most
// PageMostBytes long whatever the recording.
#pragma once

#include "sigscan/limits.h"

struct Page;
struct Report;
struct Told;

// Makes sure before anything is read that the page can be written: it
// may not replace a recording nor be one of the block files that
// <prefix>NN.bin names (prefix may be null), and it is created (empty)
// at once.  Returns nullptr, or the complaint that ends the run.
const char* PageCreate(Page* p, const char* prefix);

// Writes the page: per take an overview, per block (in the order of the
// final list) its report line under the columns' names, every take's
// margin strip and a zoom.  The report's lines are made again in scratch,
// exactly as they were printed.
void PageWrite(Page* p, const Told* t, Report* scratch);
