// Benchmarks of sprite2 drawing onto a 1920x1080 scene: a 960x540 picture
// turned by 30 degrees, by 90 degrees and scaled to 150 %, in COPY and alpha
// mode and with additive blending. Each figure is the CPU time per
// destination pixel of the record's square against a memcpy of the same
// number of pixels. Prints RESULT<TAB>figure<TAB>ratio<TAB>goal.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/sprite.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;
std::map<std::string, double> g_times;     // name -> CPU ns per iteration
std::map<std::string, int64_t> g_pixels;   // name -> destination pixels per iteration

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) g_times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

void RandomFill(ImageObject* img, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint8_t& b : img->surface.bits) b = uint8_t(rng());
}

struct Case {
  const char* name;
  TransMode mode;
  int32_t blend, angle, scale;
};
const Case kCases[] = {
    {"copy 30 degrees", TransMode::COPY, BLEND_NORMAL, 30, 100},
    {"copy 90 degrees", TransMode::COPY, BLEND_NORMAL, 90, 100},
    {"copy 30 degrees 150 %", TransMode::COPY, BLEND_NORMAL, 30, 150},
    {"alpha 30 degrees", TransMode::alpha, BLEND_NORMAL, 30, 100},
    {"additive 30 degrees", TransMode::COPY, BLEND_ADD, 30, 100},
};

void Sprite2Bench(benchmark::State& st, Case c) {
  Screen() = {kW, kH};
  ImageObject dst;
  CreateBlankImage(&dst, kW, kH);
  RandomFill(&dst, 1);
  Sprite2 r;
  r.tag = "bench";
  CreateBlankImage(&r.picture, c.mode == TransMode::alpha ? 1920 : 960, 540);
  RandomFill(&r.picture, 2);
  r.picture.mode = c.mode;
  r.picture.alpha = 255;
  r.blend = c.blend;
  r.angle = c.angle;
  r.scale_x = r.scale_y = c.scale;
  r.x = kW / 2;
  r.y = kH / 2;
  const ClipRect clip{0, 0, kW - 1, kH - 1};
  for (auto _ : st) {
    DrawSprite2(r, clip, &dst);
    benchmark::DoNotOptimize(dst.surface.bits.data());
    benchmark::ClobberMemory();
  }
  // The square the record walks, within the screen.
  const double sw = c.scale * 960 / 100.0, sh = c.scale * 540 / 100.0;
  const int64_t rad = int64_t(std::floor(0.5 * std::sqrt(sw * sw + sh * sh)));
  const int64_t w = std::min<int64_t>(kW, kW / 2 + rad) - std::max<int64_t>(0, kW / 2 - rad);
  const int64_t h = std::min<int64_t>(kH, kH / 2 + rad) - std::max<int64_t>(0, kH / 2 - rad);
  g_pixels[c.name] = w * h;
}

void MemcpyBench(benchmark::State& st, size_t bytes) {
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const size_t frame = size_t(kW) * kH * 3;
  benchmark::RegisterBenchmark("memcpy/frame", MemcpyBench, frame);
  for (const Case& c : kCases) benchmark::RegisterBenchmark(c.name, Sprite2Bench, c);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double per_pixel_copy = g_times["memcpy/frame"] / (double(kW) * kH);
  if (per_pixel_copy <= 0) return 0;
  for (const Case& c : kCases) {
    if (!g_times.count(c.name) || g_pixels[c.name] <= 0) continue;
    const double per_pixel = g_times[c.name] / double(g_pixels[c.name]);
    std::printf("RESULT\tsprite2 %s, ns per destination pixel %.2f / memcpy per pixel\t%.2f\t-\n", c.name,
                per_pixel, per_pixel / per_pixel_copy);
  }
  return 0;
}
