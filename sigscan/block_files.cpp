// Writing the block files: each existing file read first, kept when it
// holds a block whole that the new reading may not replace.
#include "sigscan/block_files.h"

#include "sigscan/complaint.h"
#include "text/text.h"

enum : uint32_t { WritePiece = 65536 };

static DWORD Digits(DWORD n) {
  DWORD digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// <prefix>NN.bin, or <prefix>NN-tK.bin for take K's version (0: none).
static char* AppendName(char* p, const char* prefix, DWORD number, DWORD digits, DWORD take) {
  p = AppendUnsigned(AppendText(p, prefix), number, static_cast<int>(digits));
  if (take != 0) p = AppendUnsigned(AppendText(p, "-t"), take);
  return AppendText(p, ".bin");
}

int NumberDigits(DWORD count) { return Digits(count) < 2 ? 2 : static_cast<int>(Digits(count)); }

static const char* NameOf(BlockFiles* f, DWORD number, DWORD digits, DWORD take) {
  *AppendName(f->name, f->prefix, number, digits, take) = 0;
  return f->name;
}

OldFile LookAtOldFile(const char* name, const unsigned char* bytes, uint32_t count, unsigned char* buffer,
                      DWORD room) {
  OldFile old{};
  HANDLE file = OpenReading(name);
  if (file == INVALID_HANDLE_VALUE) return old;
  old.present = true;
  TapeBlockCheck check;
  TapeCheckStart(&check);
  // Past this many bytes it can be neither the bytes nor a block.
  uint64_t most = uint64_t{count > TapeLongestBlock ? count : TapeLongestBlock} + 1;
  uint64_t total = 0;
  bool same = bytes != nullptr;
  for (;;) {
    DWORD got = ReadFully(file, buffer, room, &old.unreadable);
    if (total == 0 && BeginsLikeRecording(buffer, got)) {
      old.recording = true;
      break;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (same && (total + i >= count || bytes[total + i] != buffer[i])) same = false;
      TapeCheckTake(&check, buffer[i]);
    }
    total += got;
    if (old.unreadable || got < room || total >= most) break;
  }
  CloseHandle(file);
  if (old.unreadable || old.recording) return old;
  old.same = same && total == count;
  old.block = TapeCheckResult(&check);
  old.whole = old.block.kind == TapeOk && old.block.length == total;
  return old;
}

void StartBlockFiles(BlockFiles* f, const char* prefix, DWORD count) {
  f->prefix = prefix;
  f->digits = static_cast<DWORD>(NumberDigits(count));
  f->flawed = false;
}

// Writes count bytes to the file f->name names, after a look at what it
// holds.  replacing: the verdict of a reading that may replace a block
// whole of the same addresses (ok or mended), or null.
static uint8_t PutFile(BlockFiles* f, const unsigned char* bytes, uint32_t count, const Verdict* replacing,
                       FileNote* note) {
  OldFile old = LookAtOldFile(f->name, bytes, count, f->buffer, OldFileReadBytes);
  if (old.unreadable) return FileUnreadable;
  if (old.recording) return FileHoldsRecording;
  if (old.same) return FileUnchanged;
  if (old.whole && (replacing == nullptr || replacing->layout.start != old.block.start ||
                    replacing->layout.end != old.block.end)) {
    note->start = static_cast<uint16_t>(old.block.start);
    note->end = static_cast<uint16_t>(old.block.end);
    return FileKept;
  }
  if (!CreateOutput(f->name)) return FileNotCreated;
  for (uint32_t at = 0; at < count;) {
    DWORD piece = count - at < WritePiece ? count - at : WritePiece, put = 0;
    WriteFile(FileSlots.output, bytes + at, piece, &put, nullptr);
    if (put != piece) {
      CloseOutput();
      return FileIncomplete;
    }
    at += piece;
  }
  CloseOutput();
  return FileWritten;
}

// One file of block k: take K's version (0 for the block's own file).
static void WriteOne(BlockFiles* f, DWORD k, DWORD take, const unsigned char* bytes, uint32_t count,
                     const Verdict* replacing, FileNote* note) {
  const char* name = NameOf(f, k + 1, f->digits, take);
  note->fate = PutFile(f, bytes, count, replacing, note);
  switch (note->fate) {
    case FileHoldsRecording: WriteStandardError(Complaint("", name, "holds a recording: block not written")); break;
    case FileUnreadable: WriteStandardError(Complaint("cannot read ", name, "not replaced")); break;
    case FileNotCreated: WriteStandardError(Complaint("cannot create ", name, nullptr)); break;
    case FileIncomplete: WriteStandardError(Complaint("cannot write ", name, "it is incomplete now")); break;
    default: break;
  }
  if (note->fate != FileWritten && note->fate != FileUnchanged) f->flawed = true;
}

void WriteBlockFiles(BlockFiles* f, const Block* b, DWORD k) {
  if (f->prefix == nullptr) return;
  const Verdict* v = &b->verdict;
  bool replaces = v->whole && (v->word == WordOk || v->word == WordMended);
  WriteOne(f, k, 0, b->bytes, b->count, replaces ? v : nullptr, &f->note[k][0]);
  for (DWORD i = 0; i < b->others; ++i)
    WriteOne(f, k, b->other[i].take + 1, b->other[i].bytes, b->other[i].count, nullptr, &f->note[k][1 + i]);
}

char* AppendFileMarks(char* p, const BlockFiles* f, const Block* b, DWORD k) {
  if (f == nullptr || f->prefix == nullptr) return p;
  for (DWORD i = 0; i < 1 + b->others; ++i) {
    const FileNote* n = &f->note[k][i];
    if (n->fate == FileWritten || n->fate == FileUnchanged) continue;
    p = AppendText(p, n->fate == FileKept ? "  kept: " : n->fate == FileIncomplete ? "  incomplete: " : "  not written: ");
    p = AppendText(p, "the ");
    if (i != 0) p = AppendText(AppendUnsigned(AppendText(p, "take "), b->other[i - 1].take + 1), " ");
    switch (n->fate) {
      case FileKept:
        p = AppendHex(AppendText(AppendHex(AppendText(p, "file holds "), n->start, 4), "-"), n->end, 4);
        p = AppendText(p, " whole");
        break;
      case FileHoldsRecording: p = AppendText(p, "file holds a recording"); break;
      case FileUnreadable: p = AppendText(p, "file cannot be read"); break;
      case FileNotCreated: p = AppendText(p, "file cannot be created"); break;
      default: p = AppendText(p, "file could not be written whole"); break;
    }
  }
  return p;
}

// The names an earlier run may have left: those of a run whose numbers
// had `width` digits, from 1 on (from count + 1 on at this run's width),
// as far as they are there one after another.  A name this run wrote
// (one of width digits that a number past 99 fills out) is passed over.
char* OldFileLines(BlockFiles* f, DWORD count, char* p) {
  if (f->prefix == nullptr) return p;
  DWORD lines = 0;
  for (DWORD width = 2; width <= 4; ++width) {
    DWORD first = 0, last = 0;  // a stretch of names that are there, numbers from 1
    for (DWORD n = width == f->digits ? count + 1 : 1;; ++n) {
      DWORD digits = Digits(n) > width ? Digits(n) : width;
      bool ours = n <= count && digits == f->digits;
      bool there = n < 10000 && !ours && LookAtFile(NameOf(f, n, width, 0)) != FileAbsent;
      if (there) {
        if (first == 0) first = n;
        last = n;
        continue;
      }
      if (first != 0 && lines < MostOldLines) {
        p = AppendName(AppendText(p, "left from an earlier run: "), f->prefix, first, width, 0);
        if (last != first) p = AppendName(AppendText(p, " to "), f->prefix, last, width, 0);
        p = AppendText(p, "\r\n");
        ++lines;
      }
      first = 0;
      if (!ours) break;
    }
  }
  return p;
}
