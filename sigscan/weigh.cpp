// Weighing takes by the noise they share, in integers: sums of products
// of the cells' steps, square roots and divisions by shifts, and the
// small linear system solved in 1/65536.
#include "sigscan/weigh.h"

#include "sigscan/units.h"
#include "text/text.h"

enum : uint32_t {
  StepReach = 16,   // cells a step to the last cell of the same bits may span
  LeastSteps = 32,  // steps two takes need in common before their sharing counts
};
constexpr int64_t Ridge = WeightOne / 64;  // added to the system's diagonal: nearly equal takes stay apart

static void Gather(const LinedCells* t, DWORD n, uint32_t count, TakeSums* s) {
  *s = TakeSums{};
  uint32_t last[8];
  for (uint32_t& l : last) l = 0xFFFFFFFFu;
  uint32_t previousBit = 0, bit = 0, nextBit = 0;
  auto bitAt = [&](uint32_t i) {
    int32_t sum = 0;
    for (DWORD k = 0; k < n; ++k) sum += t[k].soft[i];
    return sum < 0 ? 1u : 0u;
  };
  if (count != 0) nextBit = bitAt(0);
  for (uint32_t i = 0; i < count; ++i) {
    previousBit = bit;
    bit = nextBit;
    nextBit = i + 1 < count ? bitAt(i + 1) : bit;
    int32_t sign = bit != 0 ? -1 : 1;
    uint32_t shape = bit << 2 | previousBit << 1 | nextBit;
    uint32_t j = last[shape];
    last[shape] = i;
    bool stepped = j != 0xFFFFFFFFu && i - j <= StepReach;
    int32_t e[MaxTakes];
    bool has[MaxTakes];
    for (DWORD k = 0; k < n; ++k) {
      e[k] = 0;
      has[k] = false;
      if (t[k].output[i] == NoOutput) continue;
      s->level[k] += sign * t[k].output[i];
      ++s->cells[k];
      if (!stepped || t[k].output[j] == NoOutput) continue;
      // The previous cell of the same bits had the same bit.
      e[k] = sign * (t[k].output[i] - t[k].output[j]);
      has[k] = true;
      s->step[k] += e[k] * e[k];
      ++s->steps[k];
    }
    for (DWORD a = 0; a < n; ++a) {
      if (!has[a]) continue;
      for (DWORD b = a + 1; b < n; ++b) {
        if (!has[b]) continue;
        s->cross[a][b] += e[a] * e[b];
        s->own[a][b] += e[a] * e[a];
        s->own[b][a] += e[b] * e[b];
        ++s->common[a][b];
      }
    }
  }
}

// A take's signal over its noise, in 1/256: its mean output for the bit
// over the deviation of its steps (which hold its noise twice).
static int64_t SignalOverNoise(const TakeSums* s, DWORD k) {
  if (s->cells[k] == 0 || s->steps[k] == 0 || s->level[k] <= 0) return 0;
  int64_t mean = DivideSigned(s->level[k] << 8, s->cells[k]);                                // 1/256
  uint64_t deviation = SquareRoot(static_cast<uint64_t>(DivideSigned(s->step[k] << 16, 2 * uint64_t{s->steps[k]})));  // 1/256
  return deviation == 0 ? int64_t{1} << 24 : DivideSigned(mean << 8, deviation);
}

// The correlation of two takes' steps, in 1/65536; 0 where they share
// too few steps to tell.
static int64_t Correlation(const TakeSums* s, DWORD a, DWORD b) {
  if (s->common[a][b] < LeastSteps) return 0;
  uint64_t scale = uint64_t{SquareRoot(static_cast<uint64_t>(s->own[a][b]))} * SquareRoot(static_cast<uint64_t>(s->own[b][a]));
  if (scale == 0) return 0;
  int64_t c = s->cross[a][b];
  // c / scale in 1/65536, c brought into range first.
  int shift = 16;
  while (shift > 0 && (c >= (int64_t{1} << 46) || c <= -(int64_t{1} << 46))) --shift, scale >>= 1;
  if (scale == 0) return 0;
  int64_t r = DivideSigned(c << shift, scale);
  return r > WeightOne ? WeightOne : r < -WeightOne ? -WeightOne : r;
}

void WeighTakes(const LinedCells* takes, DWORD n, uint32_t count, uint32_t* weights, TakeSums* sums) {
  for (DWORD k = 0; k < n; ++k) weights[k] = static_cast<uint32_t>(WeightOne);
  if (n < 2) return;
  Gather(takes, n, count, sums);
  // Signals over noise against the first take's, and the system R x = r.
  int64_t r[MaxTakes], m[MaxTakes][MaxTakes + 1];
  int64_t first = SignalOverNoise(sums, 0);
  if (first <= 0) return;
  for (DWORD k = 0; k < n; ++k) r[k] = DivideSigned(SignalOverNoise(sums, k) << 16, static_cast<uint64_t>(first));
  for (DWORD a = 0; a < n; ++a) {
    for (DWORD b = 0; b < n; ++b)
      m[a][b] = a == b ? WeightOne + Ridge : a < b ? Correlation(sums, a, b) : Correlation(sums, b, a);
    m[a][n] = r[a];
  }
  for (DWORD c = 0; c < n; ++c)
    for (DWORD a = 0; a < n; ++a) {
      if (a == c) continue;
      int64_t f = DivideSigned(m[a][c] << 16, static_cast<uint64_t>(m[c][c]));
      for (DWORD k = c; k <= n; ++k) m[a][k] -= (f * m[c][k]) >> 16;
    }
  for (DWORD k = 0; k < n; ++k) {
    // x_k / r_k, a take without signal weighing nothing; the ridge's
    // shrinking undone, so that takes as good as independent weigh one.
    int64_t x = DivideSigned(m[k][n] << 16, static_cast<uint64_t>(m[k][k]));
    int64_t w = r[k] <= 0 ? 0 : DivideSigned(x * (WeightOne + Ridge), static_cast<uint64_t>(r[k]));
    weights[k] = static_cast<uint32_t>(w < 0 ? 0 : w > WeightOne ? WeightOne : w);
  }
}
