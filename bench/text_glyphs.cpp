// Benchmarks of the glyph pipeline and the text display: glyphs drawn per
// second with a cold cache (every coverage rendered by FreeType at 3x and
// filtered) and a warm one, at 26 and 48 pixels, horizontal and vertical; and
// the blend of a cached coverage alone; a full page drawn instantly (23 x 16
// cells) as a ratio to one ComposeScene
// of the same 640x480 screen with the text window shown. Prints one RESULT
// line per figure: RESULT<TAB>figure<TAB>ratio<TAB>goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/compositor.h"
#include "platform/encoding.h"
#include "text/glyph.h"
#include "text/text_window.h"

namespace {

std::map<std::string, double> g_times;   // benchmark name -> CPU ns per iteration

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        g_times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// The 3755 characters of GB2312 level 1 (0xB0A1 … 0xD7F9): enough distinct
// characters that a cold run never meets one twice.
std::vector<std::pair<uint8_t, uint8_t>> Level1() {
  std::vector<std::pair<uint8_t, uint8_t>> out;
  for (int lead = 0xB0; lead <= 0xD7; ++lead)
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      if (lead == 0xD7 && trail > 0xF9) break;
      out.emplace_back(uint8_t(lead), uint8_t(trail));
    }
  return out;
}

void SetUpScreen() {
  InitScreenBuffers(640, 480);
  InitTextWindow();
  TextLayer();
}

// One glyph per iteration: coverage (rendered or cached) and the blend into
// the screen picture and the text layer.
void GlyphBench(benchmark::State& st, int32_t size, bool warm, bool vertical) {
  SetUpScreen();
  const auto chars = Level1();
  const size_t set = warm ? 368 : chars.size();   // a warm run cycles over one page
  ClearGlyphCache(warm ? 4096 : 1);
  PrepareGlyphFont(Fonts().default_face, size, size, true, true, vertical);
  if (warm)
    for (size_t k = 0; k < set; ++k) DrawGlyph(chars[k].first, chars[k].second, 40, 40, 0xFFFFFF);
  size_t k = 0;
  for (auto _ : st) {
    const auto [a, b] = chars[k];
    k = (k + 1) % set;
    DrawGlyph(a, b, 40 + int32_t(k % 10) * size, 40, 0xFFFFFF);
    benchmark::DoNotOptimize(DisplayBuffer().surface.bits.data());
  }
  ClearGlyphCache(4096);
}

// The blend of a cached coverage alone (half the pixels inked).
void BlendBench(benchmark::State& st, int32_t size) {
  SetUpScreen();
  std::vector<uint8_t> cov(size_t(size) * size_t(size));
  for (size_t i = 0; i < cov.size(); ++i) cov[i] = (i / 3) % 2 ? 255 : uint8_t(i * 37);
  TextLayerBuffers& layer = TextLayer();
  GlyphTarget t;
  t.picture = &DisplayBuffer().surface;
  t.layer_colour = &layer.colour.surface;
  t.layer_coverage = layer.coverage.data();
  int32_t k = 0;
  for (auto _ : st) {
    BlendCoverage(t, cov.data(), size, size, 40 + (k++ % 10) * size, 40, 0xFFFFFF, ShadowMode::RightNeighbour);
    benchmark::DoNotOptimize(DisplayBuffer().surface.bits.data());
  }
}

// The page text: 15 full lines of 23 characters and a last one of 22 (the
// 23rd would break past the last row).
std::vector<std::string> PageLines() {
  const auto chars = Level1();
  std::vector<std::string> lines;
  size_t k = 0;
  for (int line = 0; line < 16; ++line) {
    std::string s;
    for (int c = 0; c < (line == 15 ? 22 : 23); ++c, ++k) {
      s += char(chars[k].first);
      s += char(chars[k].second);
    }
    s += '/';
    lines.push_back(s);
  }
  return lines;
}

void PageBench(benchmark::State& st) {
  SetUpScreen();
  TextWindow& w = Window();
  w.speed = 0;
  const std::vector<std::string> lines = PageLines();
  for (const std::string& l : lines) DisplayText(l);   // warms the cache
  for (auto _ : st) {
    st.PauseTiming();
    ClearTextPage();
    st.ResumeTiming();
    for (const std::string& l : lines) DisplayText(l);
    benchmark::DoNotOptimize(DisplayBuffer().surface.bits.data());
  }
}

void ComposeBench(benchmark::State& st) {
  SetUpScreen();
  std::mt19937 rng(7);
  for (uint8_t& b : BackgroundImage().surface.bits) b = uint8_t(rng());
  Window().speed = 0;
  Window().shown = true;
  for (const std::string& l : PageLines()) DisplayText(l);
  for (auto _ : st) {
    ComposeScene(nullptr);
    benchmark::DoNotOptimize(SceneBuffer().surface.bits.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int32_t size : {26, 48})
    for (bool warm : {false, true})
      for (bool vertical : {false, true}) {
        const std::string name = std::string("glyph/") + (warm ? "warm/" : "cold/") + std::to_string(size) +
                                 (vertical ? "/vertical" : "");
        benchmark::RegisterBenchmark(name.c_str(), GlyphBench, size, warm, vertical);
      }
  benchmark::RegisterBenchmark("blend/26", BlendBench, 26);
  benchmark::RegisterBenchmark("page/instant", PageBench);
  benchmark::RegisterBenchmark("compose/640x480", ComposeBench);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (int32_t size : {26, 48})
    for (bool vertical : {false, true}) {
      const std::string tail = std::to_string(size) + (vertical ? "/vertical" : "");
      const double cold = g_times["glyph/cold/" + tail], warm = g_times["glyph/warm/" + tail];
      const char* dir = vertical ? ", vertical" : "";
      if (cold > 0)
        std::printf("RESULT\tGlyphs per second, cold cache, %d px%s (figure: glyphs/s)\t%.0f\t-\n", size, dir,
                    1e9 / cold);
      if (warm > 0)
        std::printf("RESULT\tGlyphs per second, warm cache, %d px%s (figure: glyphs/s)\t%.0f\t-\n", size, dir,
                    1e9 / warm);
      if (cold > 0 && warm > 0)
        std::printf("RESULT\tGlyph, cold cache / warm cache, %d px%s\t%.1f\t-\n", size, dir, cold / warm);
    }
  if (g_times["blend/26"] > 0 && g_times["glyph/warm/26"] > 0)
    std::printf("RESULT\tWarm glyph 26 px / the blend of its coverage alone\t%.2f\t-\n",
                g_times["glyph/warm/26"] / g_times["blend/26"]);
  if (g_times["compose/640x480"] > 0 && g_times["page/instant"] > 0)
    std::printf("RESULT\tInstant full page 23x16 at 26 px (warm) / one ComposeScene 640x480\t%.2f\t<= 2\n",
                g_times["page/instant"] / g_times["compose/640x480"]);
  return 0;
}
