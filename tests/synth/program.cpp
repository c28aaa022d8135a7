/*
 * Builds made-up program bytes, the header data that goes before them, edited copies of both raw
 * data and laid-out blocks, and whole sides of such blocks. A Draw turns a seed and a stream
 * number into a repeatable run of choices. Program spends one such run on first fixing a few
 * addresses and then appending sections to a shared buffer until the wanted size is reached.
 * ProgramSide sits on top: it draws sizes, places and fresh seeds, and passes those seeds to the
 * other generators. Since a result depends on the order of the draws, adding, removing or
 * reordering one changes whatever is drawn after it.
 */
#include "tests/synth/program.h"

#include <algorithm>
#include <string>

#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace synth {
namespace {

// One number per kind of use, so that the same seed given to two of these functions does not
// produce related choices. StreamState puts the number in the low 8 bits below the seed, so the
// values have to stay under 256.
enum ProgramStream : uint64_t {
  kBytesStream = kProgramStreams,
  kHeaderStream,
  kResaveStream,
  kSideStream,
};

// Repeatable choices from one seed and stream. UnitInterval can return exactly 1, so Between takes
// 1e-9 off its span: for 2 to 8 the product is at most 6.999999999, which truncates to 6 and gives
// 8, not 9.
class Draw {
 public:
  Draw(uint32_t seed, uint64_t stream) : state_(StreamState(seed, stream)) {}
  double Unit() { return UnitInterval(state_); }
  // From low to high, both included.
  int Between(int low, int high) { return low + int(Unit() * (high - low + 1 - 1e-9)); }
  // True with probability p. A p of 0 never succeeds, because Unit is above 0.
  bool Chance(double p) { return Unit() < p; }
  // Takes the upper half of a draw as the seed for another generator, which then runs on its own
  // state; how much that one draws does not disturb this sequence.
  uint32_t Seed() { return uint32_t(NextRandom(state_) >> 32); }
  template <typename T, size_t N>
  const T& Pick(const T (&table)[N]) {
    return table[size_t(Between(0, int(N) - 1))];
  }
  template <typename T>
  const T& Pick(const std::vector<T>& list) {
    // The list must not be empty: Between(0, -1) yields 0, and element 0 would then be read.
    return list[size_t(Between(0, int(list.size()) - 1))];
  }

 private:
  uint64_t state_;
};

// What follows an opcode: nothing, a byte, a relative jump, an address
// (of a routine, of a jump's target, of data) or a 16-bit value, or a
// second opcode byte and what follows that.
enum Operand { kNone, kByte, kRelative, kCall, kJump, kData, kWord, kPrefix };

// An opcode byte, what comes after it and how often it is picked. Weights are relative to their
// sum, which Instruction computes, so entries can be added or changed without rebalancing the
// others.
struct Opcode {
  uint8_t code;
  Operand operand;
  int weight;
};

// The opcodes of a common 8-bit processor, weighted roughly as compiled and
// hand-written programs use them: loads, calls, returns, short jumps and
// increments far more often than the rest.
constexpr Opcode kOpcodes[] = {
    {0xCD, kCall, 40},  {0x3E, kByte, 30},  {0x21, kData, 30},     {0xC9, kNone, 25},
    {0x23, kNone, 20},  {0x7E, kNone, 15},  {0x20, kRelative, 15}, {0xFE, kByte, 15},
    {0x11, kData, 15},  {0x77, kNone, 12},  {0x28, kRelative, 12}, {0x32, kData, 12},
    {0x3A, kData, 12},  {0x01, kWord, 12},  {0x18, kRelative, 10}, {0xC3, kJump, 10},
    {0x06, kByte, 10},  {0xAF, kNone, 10},  {0x13, kNone, 10},     {0x10, kRelative, 8},
    {0x1A, kNone, 8},   {0xB7, kNone, 8},   {0xE6, kByte, 8},      {0xE5, kNone, 8},
    {0xE1, kNone, 8},   {0xC5, kNone, 8},   {0xC1, kNone, 8},      {0x0E, kByte, 8},
    {0xED, kPrefix, 8}, {0xCB, kPrefix, 8}, {0xDD, kPrefix, 6},    {0xFD, kPrefix, 3},
    {0x12, kNone, 6},   {0xD5, kNone, 6},   {0xD1, kNone, 6},      {0x47, kNone, 6},
    {0x4F, kNone, 6},   {0x78, kNone, 6},   {0x79, kNone, 6},      {0x3D, kNone, 6},
    {0x2B, kNone, 5},   {0x36, kByte, 5},   {0x38, kRelative, 5},  {0x30, kRelative, 5},
    {0x3C, kNone, 5},   {0x05, kNone, 5},   {0x19, kNone, 5},      {0xEB, kNone, 5},
    {0xC8, kNone, 5},   {0xC0, kNone, 5},   {0x22, kData, 5},      {0x2A, kData, 5},
    {0xF5, kNone, 4},   {0xF1, kNone, 4},   {0x7D, kNone, 4},      {0x7C, kNone, 4},
    {0x6F, kNone, 4},   {0x67, kNone, 4},   {0x16, kByte, 4},      {0x1E, kByte, 4},
    {0xF6, kByte, 4},   {0x09, kNone, 4},   {0xCA, kJump, 4},      {0xC2, kJump, 4},
    {0x04, kNone, 3},   {0x0C, kNone, 3},   {0x0D, kNone, 3},      {0x00, kNone, 3},
    {0xD8, kNone, 2},   {0xDA, kJump, 2},   {0xD2, kJump, 2},      {0xC4, kCall, 1},
    {0xCC, kCall, 1},   {0xD9, kNone, 1},   {0x76, kNone, 1},      {0xF3, kNone, 1},
};

// Second bytes after 0xED: block moves and 16-bit arithmetic, some with
// an address.
struct Second {
  uint8_t code;
  Operand operand;
};
constexpr Second kAfterED[] = {{0xB0, kNone}, {0xB8, kNone}, {0x52, kNone}, {0x42, kNone},
                               {0x5A, kNone}, {0x4A, kNone}, {0x44, kNone}, {0x47, kNone},
                               {0x43, kData}, {0x4B, kData}, {0x53, kData}, {0x5B, kData}};
// After 0xDD or 0xFD: the index registers, mostly with a displacement.
constexpr Second kAfterIndex[] = {{0x21, kData}, {0x7E, kByte}, {0x77, kByte}, {0x46, kByte},
                                  {0x4E, kByte}, {0x56, kByte}, {0x5E, kByte}, {0x34, kByte},
                                  {0x35, kByte}, {0x23, kNone}, {0xE5, kNone}, {0xE1, kNone},
                                  {0x19, kNone}, {0x09, kNone}};

constexpr const char* kWords[] = {
    "PRESS",  "ANY",   "KEY",     "TO",    "START", "SCORE", "HIGH", "LEVEL", "GAME",  "OVER",
    "PLAYER", "LIVES", "LOADING", "ERROR", "the",   "and",   "of",   "you",   "are",   "in",
    "room",   "door",  "north",   "south", "east",  "west",  "take", "drop",  "look",  "nothing",
    "here",   "can",   "see",     "a",     "is",    "it",    "dark", "lamp",  "sword", "gold",
    "Well",   "done",  "Try",     "again", "TIME",  "BONUS", "FUEL", "Enter", "your",  "name"};

// One program's bytes being made, with what its code refers to: its own
// routines and variables and the system's entry points.
class Program {
 public:
  // Fixes the address pools before any byte is made, so that the same targets recur throughout the
  // code as they do in real programs. Each pool gets at least two entries, which Pick relies on.
  Program(uint16_t start, size_t size, uint32_t seed)
      : start_(start), size_(size), draw_(seed, kBytesStream) {
    for (int i = draw_.Between(4, 24); i > 0; --i) routines_.push_back(InProgram());
    // Entry points in the lowest 16 KB, whatever the start address; the variables below come from
    // the program itself or from above that range.
    for (int i = draw_.Between(4, 10); i > 0; --i)
      system_.push_back(uint16_t(draw_.Between(0, 0x3FFF)));
    for (int i = draw_.Between(2, 12); i > 0; --i)
      variables_.push_back(draw_.Chance(0.5) ? InProgram()
                                             : uint16_t(draw_.Between(0x4000, 0xFFFF)));
  }

  // Fills the buffer section by section and returns exactly size_ bytes. It appends to out_ and
  // continues draw_, so it is meant to run once per object, as ProgramBytes does.
  std::vector<uint8_t> Make() {
    size_t padding = draw_.Chance(0.5) ? size_t(draw_.Between(8, 256)) : 0;
    // A size no larger than the padding leaves no body: with size 100 and padding 200 the loop is
    // skipped and the result is 100 zeros.
    size_t body = size_ > padding ? size_ - padding : 0;
    for (bool first = true; out_.size() < body; first = false) {
      // Drawn for the first section too, although that one is code regardless. Passing 0 to Length
      // gives it a code length as well.
      double kind = draw_.Unit();
      // The shortest length is 8 and out_ is still below body here, so end lies past the current
      // size and the loop makes progress on each pass.
      size_t end = std::min(body, out_.size() + Length(first ? 0 : kind));
      if (first || kind < 0.45) {
        while (out_.size() < end) Instruction();
      } else if (kind < 0.65) {
        Table(end);
      } else if (kind < 0.8) {
        Run(end);
      } else {
        Text(end);
      }
      // Code, tables and text finish the item they are writing and may run past end; a four-byte
      // instruction begun one byte before it leaves three too many. The cut keeps sections to
      // their length, even if it splits an instruction, a pointer or a word.
      out_.resize(std::min(out_.size(), end));
    }
    // Adds the zero padding, if there is any.
    out_.resize(size_, 0);
    return out_;
  }

 private:
  // A section's length for a kind: code is longest.
  size_t Length(double kind) {
    // These limits have to match the ones in Make, which passes the same kind to both choices.
    if (kind < 0.45) return size_t(draw_.Between(32, 1024));
    if (kind < 0.65) return size_t(draw_.Between(16, 300));
    if (kind < 0.8) {
      // Runs of 8 to 400 bytes, the short ones more often.
      double u = draw_.Unit();
      // Squaring u favours short runs: u = 0.5 gives 8 + 98 = 106, so about half of the runs are
      // no longer than that, while u = 1 gives 400.
      return 8 + size_t(u * u * 392);
    }
    return size_t(draw_.Between(16, 400));
  }

  // An address within the loaded bytes, not necessarily the start of an instruction. A size of 0
  // counts as 1, which yields the start itself and keeps the range from going below zero.
  uint16_t InProgram() {
    return uint16_t(start_ + size_t(draw_.Between(0, int(std::max<size_t>(size_, 1) - 1))));
  }

  // Low byte first, the order in which this processor stores addresses.
  void Word(uint16_t value) {
    out_.push_back(uint8_t(value));
    out_.push_back(uint8_t(value >> 8));
  }

  // Appends what follows an opcode. A prefix adds nothing here, since Instruction writes the
  // second byte itself and then calls back with that byte's own operand.
  void Operands(Operand operand) {
    switch (operand) {
      case kNone:
      case kPrefix:
        break;
      case kByte:
        // Small values get extra weight, as counters and flags would have: 40% come from 0 to 15
        // alone, the rest from the whole range.
        out_.push_back(uint8_t(draw_.Chance(0.4) ? draw_.Between(0, 15) : draw_.Between(0, 255)));
        break;
      case kRelative:
        // Loops jump back, tests forward, a few dozen bytes at most.
        out_.push_back(uint8_t(draw_.Chance(0.65) ? draw_.Between(-60, -2) : draw_.Between(2, 50)));
        break;
      case kCall:
        // The second chance applies to what the first leaves over: 55% go to the program's
        // routines, 0.45 * 0.9 = 40.5% to the system and 4.5% anywhere.
        Word(draw_.Chance(0.55)  ? draw_.Pick(routines_)
             : draw_.Chance(0.9) ? draw_.Pick(system_)
                                 : uint16_t(draw_.Between(0, 0xFFFF)));
        break;
      case kJump:
        Word(draw_.Chance(0.8) ? InProgram() : draw_.Pick(system_));
        break;
      case kData:
        // By the same nesting, 60% point into the program, 0.4 * 0.65 = 26% at a known variable
        // and 14% anywhere.
        Word(draw_.Chance(0.6)    ? InProgram()
             : draw_.Chance(0.65) ? draw_.Pick(variables_)
                                  : uint16_t(draw_.Between(0, 0xFFFF)));
        break;
      case kWord:
        Word(draw_.Chance(0.5) ? uint16_t(draw_.Between(0, 2000)) : InProgram());
        break;
    }
  }

  // Appends one whole instruction of one to four bytes, the longest being an index prefix, 0x21
  // and an address.
  void Instruction() {
    // Summed once, on the first call, and shared by all Program objects.
    static const int total = [] {
      int sum = 0;
      for (const Opcode& o : kOpcodes) sum += o.weight;
      return sum;
    }();
    int pick = draw_.Between(0, total - 1);
    // Walks the table, taking off weights until the pick falls inside one. A pick of 75 loses 40
    // for 0xCD and 30 for 0x3E, and the remaining 5 is below the 30 of 0x21, so that is chosen.
    // Because pick is less than total, the walk stops before the table's end.
    const Opcode* op = kOpcodes;
    while (pick >= op->weight) pick -= op++->weight;
    out_.push_back(op->code);
    if (op->operand != kPrefix) return Operands(op->operand);
    if (op->code == 0xCB) {
      // Bit tests, sets and resets mostly, then shifts and rotations.
      out_.push_back(
          uint8_t(draw_.Chance(0.8) ? draw_.Between(0x40, 0xFF) : draw_.Between(0, 0x3F)));
      return;
    }
    // 0xCB has returned above, so what is left is 0xED or one of the two index prefixes. A new
    // kPrefix entry in kOpcodes would fall through to the index table unless it gets a case here.
    const Second& second = op->code == 0xED ? draw_.Pick(kAfterED) : draw_.Pick(kAfterIndex);
    out_.push_back(second.code);
    Operands(second.operand);
  }

  // Repeated small records, ascending values or sprites.
  void Table(size_t end) {
    double kind = draw_.Unit();
    if (kind < 0.4) {
      // Records of 2 to 8 bytes: a counter, a field of a few values, the
      // rest as in the first record.
      std::vector<uint8_t> record(size_t(draw_.Between(2, 8)));
      for (uint8_t& b : record) b = uint8_t(draw_.Chance(0.3) ? 0 : draw_.Between(0, 255));
      size_t counter = size_t(draw_.Between(0, int(record.size()) - 1));
      size_t field = size_t(draw_.Between(0, int(record.size()) - 1));
      int step = draw_.Between(1, 4);
      for (int i = 0; out_.size() < end; ++i) {
        // The first record keeps the starting value; later ones add step and wrap at 256, so from
        // 250 with step 3 come 253 and then 0.
        record[counter] = uint8_t(record[counter] + (i > 0 ? step : 0));
        // When both positions coincide the counter wins, and no chance is drawn. Otherwise the
        // field changes in about half of the records and keeps its last value in the others.
        if (field != counter && draw_.Chance(0.5)) record[field] = uint8_t(draw_.Between(0, 7));
        out_.insert(out_.end(), record.begin(), record.end());
      }
    } else if (kind < 0.7) {
      if (draw_.Chance(0.5)) {
        // A jump table or a list of pointers, ascending through the program.
        uint16_t at = InProgram();
        int step = draw_.Between(2, 48);
        while (out_.size() < end) {
          Word(at);
          // Gaps vary from step to twice step, like routines or strings of uneven length. The
          // address wraps past 0xFFFF, so the ascent can restart at the bottom.
          at = uint16_t(at + step + draw_.Between(0, step));
        }
      } else {
        int value = draw_.Between(0, 64), step = draw_.Between(1, 8);
        // The int keeps growing while its low byte is stored: from 60 in steps of 8 the bytes
        // reach 252 and go on with 4.
        for (; out_.size() < end; value += step) out_.push_back(uint8_t(value));
      }
    } else {
      // Sprites of 8 to 24 rows, each row a pattern and its mirror image,
      // sometimes followed by their masks.
      constexpr uint8_t kHalves[] = {0x0, 0x0, 0x1, 0x3, 0x7, 0xF, 0x6, 0x8, 0xC, 0xE, 0x9, 0x2};
      while (out_.size() < end) {
        std::vector<uint8_t> rows;
        uint8_t half = draw_.Pick(kHalves);
        for (int r = draw_.Between(8, 24); r > 0; --r) {
          // Keeping the previous half in the other 60% of rows makes vertical strokes and solid
          // areas, which independent rows would lack.
          if (draw_.Chance(0.4)) half = draw_.Pick(kHalves);
          // Reverses the four bits, so the row reads the same from both sides: half 0xE (1110)
          // mirrors to 0x7 (0111) and the row becomes 0xE7.
          uint8_t mirror =
              uint8_t(((half & 1) << 3) | ((half & 2) << 1) | ((half & 4) >> 1) | (half >> 3));
          rows.push_back(uint8_t(half << 4 | mirror));
        }
        out_.insert(out_.end(), rows.begin(), rows.end());
        if (draw_.Chance(0.3))
          for (uint8_t row : rows) out_.push_back(uint8_t(~row));
      }
    }
  }

  // 00 (zeroed tables, buffers) or FF (space filled by an eprom eraser or
  // a fill routine).
  void Run(size_t end) { out_.resize(end, draw_.Chance(0.65) ? 0x00 : 0xFF); }

  // Messages: words and spaces, lines ended by CR, now and then a message
  // that ends in a zero byte or in a letter with its top bit set.
  void Text(size_t end) {
    while (out_.size() < end) {
      // Chosen per line, not per word, so that a message is either all capitals or in the mixed
      // case of the word list.
      bool upper = draw_.Chance(0.4);
      std::string line;
      for (int w = draw_.Between(2, 10); w > 0; --w) {
        std::string word = draw_.Pick(kWords);
        if (upper)
          for (char& c : word) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        line += (line.empty() ? "" : " ") + word;
      }
      out_.insert(out_.end(), line.begin(), line.end());
      double ending = draw_.Unit();
      if (ending < 0.6) {
        out_.push_back(0x0D);
      } else if (ending < 0.8) {
        out_.push_back(0x00);
      } else {
        // Marks the end within the last letter rather than adding a byte: a final 'e', 0x65,
        // becomes 0xE5. The line has at least two words, so back() is a letter of it.
        out_.back() |= 0x80;
      }
    }
  }

  uint16_t start_;
  size_t size_;
  // The one source of choices for the constructor and Make. It is declared before the address
  // lists, and the constructor's body can use it along with start_ and size_.
  Draw draw_;
  std::vector<uint16_t> routines_, system_, variables_;
  std::vector<uint8_t> out_;
};

}  // namespace

std::vector<uint8_t> ProgramBytes(uint16_t start, size_t size, uint32_t seed) {
  return Program(start, size, seed).Make();
}

// Puts together a kind byte, a name, three addresses or lengths and zero filling, from a stream of
// its own, so the program's bytes for the same seed are unaffected.
std::vector<uint8_t> HeaderData(uint16_t start, size_t size, uint32_t seed) {
  Draw draw(seed, kHeaderStream);
  std::vector<uint8_t> data{uint8_t(draw.Chance(0.6) ? 3 : draw.Between(0, 2))};
  std::string name;
  // Collects at least 16 characters first, so that the resize below can only shorten the name,
  // perhaps in the middle of a word, and never fills it with zero bytes.
  while (name.size() < 16) {
    std::string word = draw.Pick(kWords);
    for (char& c : word) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    name += (name.empty() ? "" : draw.Chance(0.3) ? "-" : " ") + word;
    if (draw.Chance(0.3)) name += char('0' + draw.Between(1, 9));
  }
  name.resize(size_t(draw.Between(8, 16)));
  data.insert(data.end(), name.begin(), name.end());
  uint16_t entry = draw.Chance(0.5) ? start : uint16_t(start + draw.Between(0, 255));
  for (uint16_t word : {start, uint16_t(size), entry}) {
    data.push_back(uint8_t(word));
    data.push_back(uint8_t(word >> 8));
  }
  // The fields so far take 1 + 8 to 16 + 6, that is 15 to 23 bytes. Using their size as the lower
  // limit means the resize adds zeros but never cuts a field; 17 is the least for the shortest
  // names.
  data.resize(size_t(draw.Between(int(std::max<size_t>(data.size(), 17)), 32)), 0);
  return data;
}

std::vector<uint8_t> Resaved(const std::vector<uint8_t>& data, Resave how, uint32_t seed) {
  std::vector<uint8_t> out = data;
  Draw draw(seed, kResaveStream);
  int n = int(out.size());
  if (n < 3 || how == Resave::kSame) return out;
  if (how == Resave::kOneByte) {
    uint8_t& b = out[size_t(draw.Between(0, n - 1))];
    // Adding 1 to 255 modulo 256 cannot give back the old value, so the byte is sure to differ.
    b = uint8_t(b + draw.Between(1, 255));
    return out;
  }
  // Looks for a pair of bytes that can move in opposite directions. The bound matters for data
  // with no such pair, such as all zeros, where no byte can go down; that data comes back
  // unchanged.
  for (int tries = 0; tries < 10000; ++tries) {
    auto up = size_t(draw.Between(0, n - 2)), down = size_t(draw.Between(0, n - 2));
    // The largest step that wraps neither byte: 250 going up and 3 going down allow min(5, 3) = 3.
    // Without wrapping the plain sum stays equal, not just its low byte.
    int room = std::min(255 - out[up], int(out[down]));
    if (up == down || room < 1) continue;
    int by = draw.Between(1, room);
    out[up] = uint8_t(out[up] + by);
    out[down] = uint8_t(out[down] - by);
    return out;
  }
  return out;
}

std::vector<uint8_t> ResavedBlock(const std::vector<uint8_t>& block, Resave how, uint32_t seed) {
  if (block.size() < 4) return block;
  // Both addresses are high byte first and the last one is included: 0x8000 to 0x80FF is 256
  // bytes. The difference is cut to 16 bits before the 1 is added, so 0x0000 to 0xFFFF gives 65536
  // rather than 0.
  size_t data = size_t(uint16_t((block[2] << 8 | block[3]) - (block[0] << 8 | block[1]))) + 1;
  // Has to come before the unsigned subtraction below, which would wrap to a huge count for a
  // block shorter than its addresses claim.
  if (block.size() < 4 + data + 3) return block;
  size_t zeros = block.size() - 4 - data - 3;
  std::vector<uint8_t> bytes(block.begin() + 4, block.begin() + std::ptrdiff_t(4 + data));
  return LaidOutBlock(uint16_t(block[0] << 8 | block[1]), Resaved(bytes, how, seed), int(zeros));
}

// Adds one program per pass, with its header and second save where they fit, until count is
// reached; a count of 0 or less gives an empty side.
std::vector<ProgramBlock> ProgramSide(int count, size_t least, size_t most, uint32_t seed) {
  Draw draw(seed, kSideStream);
  std::vector<ProgramBlock> side;
  while (int(side.size()) < count) {
    int left = count - int(side.size());
    auto size =
        std::min<size_t>(size_t(draw.Between(int(least), int(std::max(least, most)))), 0x10000);
    // The highest start at which the program still ends within 64 KB. Rounding down to whole pages
    // stays inside it: size 0x1234 leaves 0xEDCC, so the highest page start is 0xED00.
    int room = int(0x10000 - size);
    double where = draw.Unit();
    auto start = uint16_t(where < 0.2   ? 0
                          : where < 0.6 ? draw.Between(0, room >> 8) << 8
                                        : draw.Between(0, room));
    // Braces evaluate their items from left to right, so the seed is drawn before the zeros.
    // Parentheses would leave that order open and the bytes could differ between compilers.
    ProgramBlock program{start, ProgramBytes(start, size, draw.Seed()), draw.Between(0, 2)};
    ProgramBlock header;
    bool named = left >= 2 && draw.Chance(0.4);
    if (named) {
      header.start = uint16_t(draw.Chance(0.5) ? 0 : draw.Between(0, 0xFF) << 8);
      header.data = HeaderData(start, size, draw.Seed());
      header.trailerZeros = draw.Between(0, 2);
      header.header = true;
    }
    // A second save doubles what this program takes: four blocks with a header, two without. With
    // three left, a named program takes two and the last block is a lone program.
    bool twice = left >= (named ? 4 : 2) && draw.Chance(0.3);
    for (int save = 0; save < (twice ? 2 : 1); ++save) {
      if (named) side.push_back(header);
      side.push_back(program);
      if (save == 0 && twice) {
        double how = draw.Unit();
        // The side already holds its own copy of the first save, so this changes the second one
        // alone. The header goes in again untouched, as neither length nor start changes.
        program.data = Resaved(program.data,
                               how < 1 / 3.0   ? Resave::kSame
                               : how < 2 / 3.0 ? Resave::kOneByte
                                               : Resave::kSameChecksum,
                               draw.Seed());
      }
    }
  }
  return side;
}

}  // namespace synth
