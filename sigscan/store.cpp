// Where a cell of a reading lies in its recording.
#include "sigscan/store.h"

// A cell past the reading's own (a combined block may reach further than
// the take it is timed by) lies where the reading's cells would go on.
uint64_t CellFrame(const Store* s, const Reading* r, uint32_t cell) {
  if (r->bytes == 0) return r->firstFrame;
  uint32_t mark = cell / MarkCells, last = (8 * r->bytes - 1) / MarkCells;
  if (mark > last) mark = last;
  uint64_t frame = r->firstFrame + s->marks[r->firstMark + mark];
  return frame + ((static_cast<uint64_t>(cell - mark * MarkCells) * r->cellLength) >> 16);
}
