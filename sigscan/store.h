// What a run keeps of every take it reads, and of every block it reads,
// every take's reading apart: the bytes as read, one soft value per cell,
// and where the cells lie in the recording.  Fixed tables; a reading
// takes its share from the end of what is used and gives back what it
// does not keep.  The stages after the reading (gathering, judging, the
// report and the page) work from these records alone.
#pragma once

#include "sigscan/limits.h"

// Every reading keeps its bytes and its cells' places; only one that is
// not sure alone keeps its soft values, for combining and mending.  Eight
// takes of a 45-minute side at 2,400 bits a second fill the bytes.
enum : uint32_t {
  StoreBytes = 8u << 20,
  StoreSofts = 16u << 20,
  MarkCells = 64,  // a cell's place is kept for every 64th cell
  StoreMarks = 8 * StoreBytes / MarkCells,
};

// How a reading ended.
enum ReadingEnd : DWORD {
  EndLayout,     // its layout is complete: the block is all there
  EndSignal,     // the signal stopped being a block's
  EndFaded,      // the signal faded before its layout was complete
  EndRecording,  // the recording ended inside it
  EndNewLeader,  // a new leader began inside it
  EndStoreFull,  // the run's tables are full
};

// What a run keeps of one take (a recording of the side).
struct TakeRecord {
  char* name;
  DWORD rate;            // samples a second
  DWORD firstReading, readings;  // its readings in the store
  bool storeFull;        // reading stopped because the store filled
  uint64_t fullFrame;    // where it stopped
  bool cutShort;         // the file ended before its data chunk did:
  uint64_t dataBytes;    // the bytes of samples it held
  DWORD declared;        // and what the data chunk said
  bool failed;           // a read failed: what came before it is kept
};

// One take's reading of one block.
struct Reading {
  DWORD take;
  DWORD channel;
  bool inverted;
  bool echo;              // a faint copy of a block nearby, not a block
  DWORD end;              // a ReadingEnd
  uint64_t leaderFrame;   // where its leader's steady run began
  uint64_t firstFrame;    // where its first cell after the sync starts
  uint64_t lastFrame;     // where its last cell read ends
  uint64_t resumeFrame;   // where the hunt for the next leader resumes
  uint32_t cellLength;    // at the sync, in 1/65536 sample
  int32_t level;          // the leader's typical |m|: the block's own level
  uint32_t firstByte;     // its bytes in the store
  uint32_t bytes;         // bytes kept
  uint32_t firstSoft;     // its soft values in the store, 8 per byte kept
  bool soft;              // whether they are still there
  uint32_t firstMark;     // the places of every MarkCells-th cell
  uint32_t carrier;       // cells of carrier after its last byte, TailCells when it went on
  uint32_t weakestCell;   // the cell with the least |m|: where a clean signal was damaged
  uint32_t unsure;        // cells less sure than a soft value holds: 0 when every one is beyond doubt
};

// Whether the carrier ended right behind the reading's layout, which
// confirms the length its addresses give.
enum : uint32_t { ShownLength = 16 };  // cells of carrier after the layout, at most
inline bool CarrierShowsLength(const Reading* r) { return r->end == EndLayout && r->carrier <= ShownLength; }

struct Store {
  DWORD readings;
  uint32_t bytesUsed, softsUsed, marksUsed;
  Reading reading[MaxReadings];
  unsigned char bytes[StoreBytes];
  int8_t softs[StoreSofts];
  int8_t outputs[StoreSofts];  // each cell's output beside its soft value (soft.h)
  uint32_t marks[StoreMarks];  // frames after the reading's first frame
};

// A cell's frame from the marks: the mark before it and the cell length;
// past the reading's last cell, as if its cells went on.
uint64_t CellFrame(const Store* s, const Reading* r, uint32_t cell);
