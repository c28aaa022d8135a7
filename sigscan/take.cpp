// Reading one take: samples into the channels, hunting, then blocks.
//
// The run drives the reader from one reading's end to the next.  A
// piece of frames is added and followed through as it always is; where a
// reading ends inside it, the reader stops and hands the reading back,
// and the next call goes on from there: the hunt starts again behind the
// block and the rest of the piece is followed.
#include "sigscan/take.h"

#include "sigscan/complaint.h"
#include "sigscan/listener.h"

// What the next call does.
enum TakeStage : DWORD {
  TakePieces,   // adds the frames read, a piece at a time, and reads more
  TakeEnding,   // the recording has ended: its last frames are hunted over
  TakeClosing,  // a reading still open ends with the recording
  TakeClosed,   // the file is closed and the record complete
};

void ReaderStart(TakeReader* t, DWORD only, Page* listener) {
  t->only = only;
  t->listener = listener;
}

static void StartChannels(TakeReader* t) {
  DWORD channels = t->wav->format.channels;
  t->first = t->only == 0 ? 0 : t->only - 1;
  t->last = t->only == 0 ? channels - 1 : t->only - 1;
  t->frame = 0;
  t->range = HuntRangeFor(t->wav->format.rate);
  for (DWORD k = t->first; k <= t->last; ++k) ChannelStart(&t->channels[k], &t->range);
}

static void CloseRecording(WavReader* w) {
  if (w->file != INVALID_HANDLE_VALUE) CloseHandle(w->file);
  w->file = INVALID_HANDLE_VALUE;
}

const char* OpenTake(TakeReader* t, TakeRecord* k, DWORD number) {
  char* name = k->name;
  *k = TakeRecord{};
  k->name = name;
  WavReader* w = &t->recordings[number];
  w->file = OpenReading(name);
  if (w->file == INVALID_HANDLE_VALUE) return Complaint("cannot open ", name, nullptr);
  const char* refused = WavOpen(w, w->file);
  if (refused == nullptr && t->only > w->format.channels) refused = "no right channel in a mono recording";
  if (refused != nullptr) {
    CloseRecording(w);
    return Complaint("", name, refused);
  }
  k->rate = w->format.rate;
  return nullptr;
}

void CloseTakes(TakeReader* t, DWORD count) {
  for (DWORD i = 0; i < count; ++i) CloseRecording(&t->recordings[i]);
}

// Every channel hunts anew after a block; the other channels' sums stood
// still while it was read, so their hunters wait until their sums are
// fresh again.
static void ResumeHunting(TakeReader* t) {
  for (DWORD k = t->first; k <= t->last; ++k)
    HuntAgainFrom(&t->channels[k], t->frame + WidestSpan(t->range.hunters) + 1);
}

// The block's channel holds every sum since the block ended: its hunters
// go over them now rather than from the next piece on, so that a leader
// close behind the block, or one that cut it short, is not missed.  The
// ring reaches back so far, less the widest hunter's span.
static void HuntBehindBlock(TakeReader* t, Channel* c, const Reading* r) {
  uint64_t reach = RingSize - WidestSpan(Hunters) - 2;
  uint64_t from = r->resumeFrame + 1;
  if (t->frame > reach && from < t->frame - reach) from = t->frame - reach;
  HuntAgainFrom(c, from);
  Hunt(c, t->frame, &t->range, false);
}

// The cleaner leader: more signal for its unevenness.
static bool Cleaner(const Channel* a, const Channel* b) {
  return static_cast<int64_t>(a->cells.reference) * (b->cells.noise + 1) >
         static_cast<int64_t>(b->cells.reference) * (a->cells.noise + 1);
}

static void BeginBlock(TakeReader* t, Store* s, Channel* c) {
  TakeRecord* k = t->record;
  DWORD channel = static_cast<DWORD>(c - t->channels);
  if (!BeginReading(&t->reader, s, c, t->number, channel)) {
    k->storeFull = true;
    k->fullFrame = c->cells.cellStart >> 16;
    return;
  }
  ++k->readings;
  for (DWORD i = t->first; i <= t->last; ++i)
    if (&t->channels[i] != c) ForgetRuns(&t->channels[i]);
  t->reader.listener = t->listener;
  HearReadingBegins(t->listener, s, t->reader.reading);
}

// The block being read, if any, then every leader being read, as far as
// the sums reach: a sync starts a block on the cleanest channel that has
// one.  A leader that comes to nothing sends its channel back to hunting
// over the same sums at once, the recording's last frames included when
// it has ended: were it to wait for the next piece, a few false locks in
// a row would leave the true leader behind.  True when a reading has
// ended: the run settles it, and the reader goes on behind it.
static bool FollowChannels(TakeReader* t, Store* s, Channel* reading) {
  for (;;) {
    if (reading != nullptr) {
      ReadBlock(&t->reader, s, t->frame);
      if (t->reader.open) return false;
      if (t->reader.reading->end == EndStoreFull) {
        t->record->storeFull = true;
        t->record->fullFrame = t->reader.reading->firstFrame;
        return false;
      }
      t->ended = reading;
      HearReadingEnds(t->listener, t->reader.reading);
      return true;
    }
    for (DWORD k = t->first; k <= t->last; ++k) {
      Channel* c = &t->channels[k];
      while (c->phase == Leader) {
        ReadLeader(c, t->frame);
        if (c->phase == Leader) break;
        Hunt(c, t->frame, &t->range, t->lastFrames);
      }
      if (c->phase == Leader && c->cells.synced != 0 && (reading == nullptr || Cleaner(c, reading))) reading = c;
    }
    if (reading == nullptr) return false;
    BeginBlock(t, s, reading);
    if (t->record->storeFull) return false;
  }
}

// The run has settled the reading that ended: the hunt starts again
// behind the block, and the channels are followed on.
static bool GoOnBehindBlock(TakeReader* t, Store* s) {
  Channel* c = t->ended;
  t->ended = nullptr;
  ResumeHunting(t);
  HuntBehindBlock(t, c, t->reader.reading);
  return FollowChannels(t, s, nullptr);
}

// Adds channel k's samples of a piece to its running sums, 16-bit ones
// straight from the frames.
static void AddChannel(TakeReader* t, DWORD k, const unsigned char* frames, DWORD count) {
  const WavFormat* format = &t->wav->format;
  if (format->encoding == WavInteger && format->sampleBytes == 2) {
    AddSamples16(&t->channels[k], frames + 2 * k, format->frameBytes, count, t->frame);
  } else {
    WavChannel(format, frames, count, k, t->samples);
    AddSamples(&t->channels[k], t->samples, count, t->frame);
  }
  HearFrames(t->listener, format, k, frames, count, t->frame);
}

static bool TakePiece(TakeReader* t, Store* s, const unsigned char* frames, DWORD count) {
  Channel* reading = nullptr;
  if (t->reader.open) {
    DWORD k = t->reader.reading->channel;
    reading = &t->channels[k];
    AddChannel(t, k, frames, count);
    t->frame += count;
  } else {
    for (DWORD k = t->first; k <= t->last; ++k) AddChannel(t, k, frames, count);
    t->frame += count;
    for (DWORD k = t->first; k <= t->last; ++k)
      if (t->channels[k].phase == Hunting) Hunt(&t->channels[k], t->frame, &t->range, false);
  }
  return FollowChannels(t, s, reading);
}

// The recording has ended: the hunters go over its last frames too, which
// fill no whole window of the gates.
static bool TakeEnd(TakeReader* t, Store* s) {
  t->lastFrames = true;
  if (t->reader.open || t->record->storeFull) return false;
  for (DWORD k = t->first; k <= t->last; ++k)
    if (t->channels[k].phase == Hunting) Hunt(&t->channels[k], t->frame, &t->range, true);
  return FollowChannels(t, s, nullptr);
}

void BeginTake(TakeReader* t, TakeRecord* k, DWORD number, Store* s) {
  t->record = k;
  t->number = number;
  t->wav = &t->recordings[number];
  StartChannels(t);
  HearTake(t->listener, number);
  k->firstReading = s->readings;
  k->readings = 0;
  k->storeFull = false;
  t->reader.open = false;
  t->stage = TakePieces;
  t->count = t->at = 0;
  t->lastFrames = false;
  t->ended = nullptr;
}

Reading* ReadTakeOn(TakeReader* t, Store* s) {
  TakeRecord* k = t->record;
  if (t->ended != nullptr && GoOnBehindBlock(t, s)) return t->reader.reading;
  while (t->stage == TakePieces) {
    while (t->at < t->count && !k->storeFull) {
      DWORD piece = t->count - t->at < PieceFrames ? t->count - t->at : PieceFrames;
      const unsigned char* frames = t->frames + t->at * t->wav->format.frameBytes;
      t->at += piece;
      if (TakePiece(t, s, frames, piece)) return t->reader.reading;
    }
    if (!k->storeFull) {
      t->count = WavNextFrames(t->wav, &t->frames);
      t->at = 0;
    }
    if (k->storeFull || t->count == 0) t->stage = TakeEnding;
  }
  if (t->stage == TakeEnding) {
    t->stage = TakeClosing;
    if (TakeEnd(t, s)) return t->reader.reading;
  }
  if (t->stage == TakeClosing) {
    t->stage = TakeClosed;
    if (t->reader.open) {
      EndReading(&t->reader, s, t->reader.raw ? EndSignal : EndRecording);
      HearReadingEnds(t->listener, t->reader.reading);
      return t->reader.reading;
    }
  }
  CloseRecording(t->wav);
  k->cutShort = t->wav->cutShort;
  k->dataBytes = t->wav->dataBytes;
  k->declared = t->wav->declared;
  k->failed = t->wav->failed;
  return nullptr;
}
