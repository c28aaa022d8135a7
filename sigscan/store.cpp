// Where a cell of a reading lies in its recording.
#include "sigscan/store.h"

uint64_t CellFrame(const Store* s, const Reading* r, uint32_t cell) {
  uint32_t mark = cell / MarkCells;
  uint64_t frame = r->firstFrame + s->marks[r->firstMark + mark];
  return frame + ((static_cast<uint64_t>(cell % MarkCells) * r->cellLength) >> 16);
}
