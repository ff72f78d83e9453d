// Benchmarks of transition steps at 1920x1080 on the headless platform: a
// whole cross-fade (255 frames), a hard mask wipe (254 steps) and a soft one
// (511 steps) run through RunTransition, their CPU time divided by the steps
// drawn, against one memcpy of a frame. Each step includes its copy to the
// window picture. Prints RESULT<TAB>figure<TAB>ratio<TAB>goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/transition.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;
std::map<std::string, double> g_times;   // benchmark name -> CPU ns per iteration
std::map<std::string, int32_t> g_steps;  // transition benchmarks: steps per run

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

void MemcpyFrame(benchmark::State& st) {
  const size_t bytes = size_t(SurfaceStride(kW, 24)) * kH;
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

// One whole transition per iteration; the time per step is taken afterwards.
void TransitionRun(benchmark::State& st, int32_t type, const char* name) {
  const std::string image = ">64,64,#000000#404040#808080#c0c0c0";   // a solid-strip mask
  for (auto _ : st) {
    st.PauseTiming();
    RandomFill(&DisplayBuffer(), 1);
    RandomFill(&SceneBuffer(), 2);
    st.ResumeTiming();
    RunTransition(image, type, 2560, nullptr);
    benchmark::ClobberMemory();
  }
  g_steps[name] = LastTransition().steps;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!PlatformInit("headless", kW, kH)) return 1;
  InitScreenBuffers(kW, kH);
  benchmark::RegisterBenchmark("memcpy/frame", MemcpyFrame);
  benchmark::RegisterBenchmark("crossfade", TransitionRun, 10, "crossfade")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("maskwipe", TransitionRun, 15, "maskwipe")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("softwipe", TransitionRun, 18, "softwipe")->Unit(benchmark::kMillisecond);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PlatformShutdown();

  const double base = g_times["memcpy/frame"];
  if (base <= 0) return 0;
  struct Figure {
    const char* key;
    const char* text;
    const char* goal;
  };
  const Figure figures[] = {
      {"crossfade", "Cross-fade step 1920x1080 (half the bytes + copy to the window) / memcpy of a frame", "<= 4"},
      {"maskwipe", "Hard mask wipe step 1920x1080 / memcpy of a frame", "<= 4"},
      {"softwipe", "Soft mask wipe step 1920x1080 / memcpy of a frame", "<= 8"},
  };
  for (const Figure& f : figures) {
    if (!g_times.count(f.key) || g_steps[f.key] <= 0) continue;
    // CPU times are reported in the benchmark's unit (ms here).
    const double per_step_ns = g_times[f.key] * 1e6 / g_steps[f.key];
    std::printf("RESULT\t%s\t%.2f\t%s\n", f.text, per_step_ns / base, f.goal);
  }
  return 0;
}
