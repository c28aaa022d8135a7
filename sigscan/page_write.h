// Writing sigscan's page at the end of a run: one self-contained HTML
// page with inline SVG (no script, nothing from outside), drawn from what
// page_collect.cpp kept and from the run's final list of blocks, at most
// PageMostBytes long whatever the recording.
#pragma once

#include "sigscan/limits.h"

struct Blocks;
struct Page;
struct Report;
struct Store;
struct TakeRecord;

// Makes sure before anything is read that the page can be written, and
// creates it, empty, holding it open without sharing until it is written
// through the same handle: while it is held no block file can be created
// over it, whatever spelling of its name the prefix makes (Windows
// refuses the second open, the POSIX layer holds a lock), nor the page
// over a block file already written.  It may not replace a recording nor
// a block whole of an earlier run.  Returns nullptr, or the complaint
// that ends the run.
const char* PageCreate(Page* p);

// Writes the page and closes it: per take an overview, per block (in the
// order of the final list) its report line under the columns' names,
// every take's margin strip and a zoom.  The report's lines are made
// again in scratch, exactly as they were printed.  False when a write
// fell short: the page is incomplete.
bool PageWrite(Page* p, const Blocks* blocks, const Store* s, const TakeRecord* takes, DWORD count, Report* scratch);
