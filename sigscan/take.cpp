// Reading one take: samples into the channels, hunting, then blocks.
#include "sigscan/take.h"

#include "sigscan/complaint.h"
#include "sigscan/page_collect.h"

static void StartChannels(Take* t) {
  DWORD channels = t->wav.format.channels;
  t->first = t->only == 0 ? 0 : t->only - 1;
  t->last = t->only == 0 ? channels - 1 : t->only - 1;
  t->frame = 0;
  t->range = HuntRangeFor(t->wav.format.rate);
  for (DWORD k = t->first; k <= t->last; ++k) ChannelStart(&t->channels[k], &t->range);
}

static const char* OpenTake(Take* t) {
  OpenInputFile(t->name, Complaint("cannot open ", t->name, nullptr));
  const char* refused = WavOpen(&t->wav, FileSlots.input);
  if (refused != nullptr) return Complaint("", t->name, refused);
  if (t->only > t->wav.format.channels) return Complaint("", t->name, "no right channel in a mono recording");
  return nullptr;
}

static void CloseTake() {
  CloseHandle(FileSlots.input);
  FileSlots.input = INVALID_HANDLE_VALUE;
}

const char* CheckTake(Take* t) {
  const char* complaint = OpenTake(t);
  if (complaint == nullptr) CloseTake();
  return complaint;
}

// Every channel hunts anew after a block; the other channels' sums stood
// still while it was read, so their hunters wait until their sums are
// fresh again.
static void ResumeHunting(Take* t) {
  for (DWORD k = t->first; k <= t->last; ++k) HuntAgainFrom(&t->channels[k], t->frame + WidestSpan(t->range.hunters) + 1);
}

// The block's channel holds every sum since the block ended: its hunters
// go over them now rather than from the next piece on, so that a leader
// close behind the block, or one that cut it short, is not missed.  The
// ring reaches back so far, less the widest hunter's span.
static void HuntBehindBlock(Take* t, Channel* c, const Reading* r) {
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

static void BeginBlock(Take* t, Store* s, Channel* c) {
  DWORD channel = static_cast<DWORD>(c - t->channels);
  if (!BeginReading(&t->reader, s, c, t->number, channel, t->takes > 1)) {
    t->storeFull = true;
    t->fullFrame = c->cells.cellStart >> 16;
    return;
  }
  ++t->readings;
  for (DWORD k = t->first; k <= t->last; ++k)
    if (&t->channels[k] != c) ForgetRuns(&t->channels[k]);
  t->reader.page = t->page;
  PageReadingBegins(t->page, s, t->reader.reading);
}

// The block being read, if any, then every leader being read, as far as
// the sums reach: a sync starts a block on the cleanest channel that has
// one, and the hunt starts again behind each block.  A leader that comes
// to nothing sends its channel back to hunting over the same sums at
// once, the recording's last frames included when it has ended (last):
// were it to wait for the next piece, a few false locks in a row would
// leave the true leader behind.
static void FollowChannels(Take* t, Store* s, Channel* reading, bool last) {
  for (;;) {
    if (reading != nullptr) {
      ReadBlock(&t->reader, s, t->frame);
      if (t->reader.open) return;
      if (t->reader.reading->end == EndStoreFull) {
        t->storeFull = true;
        t->fullFrame = t->reader.reading->firstFrame;
        return;
      }
      SettleReading(t->settle, s, t->reader.reading);
      PageReadingEnds(t->page, t->reader.reading);
      ResumeHunting(t);
      HuntBehindBlock(t, reading, t->reader.reading);
    }
    reading = nullptr;
    for (DWORD k = t->first; k <= t->last; ++k) {
      Channel* c = &t->channels[k];
      while (c->phase == Leader) {
        ReadLeader(c, t->frame);
        if (c->phase == Leader) break;
        Hunt(c, t->frame, &t->range, last);
      }
      if (c->phase == Leader && c->cells.synced != 0 && (reading == nullptr || Cleaner(c, reading))) reading = c;
    }
    if (reading == nullptr) return;
    BeginBlock(t, s, reading);
    if (t->storeFull) return;
  }
}

// Adds channel k's samples of a piece to its running sums.
static void AddChannel(Take* t, DWORD k, const unsigned char* frames, DWORD count) {
  const WavFormat* format = &t->wav.format;
  if (format->encoding == WavInteger && format->sampleBytes == 2 && t->page == nullptr) {
    AddSamples16(&t->channels[k], frames + 2 * k, format->frameBytes, count, t->frame);
    return;
  }
  WavChannel(format, frames, count, k, t->samples);
  PageSamples(t->page, k, t->samples, count, t->frame);
  AddSamples(&t->channels[k], t->samples, count, t->frame);
}

static void TakePiece(Take* t, Store* s, const unsigned char* frames, DWORD count) {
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
  FollowChannels(t, s, reading, false);
}

// The recording has ended: the hunters go over its last frames too, which
// fill no whole window of the gates.
static void TakeEnd(Take* t, Store* s) {
  if (t->reader.open || t->storeFull) return;
  for (DWORD k = t->first; k <= t->last; ++k)
    if (t->channels[k].phase == Hunting) Hunt(&t->channels[k], t->frame, &t->range, true);
  FollowChannels(t, s, nullptr, true);
}

bool ReadTake(Take* t, Store* s) {
  const char* complaint = OpenTake(t);
  if (complaint != nullptr) FailWith(complaint);
  StartChannels(t);
  PageTakeBegins(t->page, t->number);
  t->firstReading = s->readings;
  t->readings = 0;
  t->storeFull = false;
  t->reader.open = false;
  while (!t->storeFull) {
    const unsigned char* frames;
    DWORD count = WavNextFrames(&t->wav, &frames);
    if (count == 0) break;
    for (DWORD at = 0; at < count && !t->storeFull; at += PieceFrames) {
      DWORD piece = count - at < PieceFrames ? count - at : PieceFrames;
      TakePiece(t, s, frames + at * t->wav.format.frameBytes, piece);
    }
  }
  TakeEnd(t, s);
  if (t->reader.open) {
    EndReading(&t->reader, s, t->reader.raw ? EndSignal : EndRecording);
    SettleReading(t->settle, s, t->reader.reading);
    PageReadingEnds(t->page, t->reader.reading);
  }
  CloseTake();
  return !t->wav.failed;
}
