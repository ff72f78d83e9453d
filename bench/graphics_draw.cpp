// Benchmarks of the picture drawing: DrawImage per transparency mode at
// 640x480 and 1920x1080 against a memcpy of the same screen bytes, and a
// whole ComposeScene (background, 3 standing pictures, 10 alpha sprites, text
// window) at 1280x720 against one memcpy of each layer's bytes. Prints one
// RESULT line per figure: RESULT<TAB>figure<TAB>ratio<TAB>goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/draw_image.h"

namespace {

// The benchmarks run first and leave their CPU times in g_times; main then divides pairs of them
// to print the ratios. Benchmark names are the only link between the two halves, so registration
// and printing must build identical strings, such as "draw/copy/640x480". The composition runs
// also share g_sprites, g_text_window and the compositor's global state, which BuildScene must
// fill before ComposeScene draws.
std::map<std::string, double> g_times;   // benchmark name -> CPU ns per iteration

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // No colour codes: the RESULT lines must start their lines.
  CollectingReporter() : ConsoleReporter(OO_None) {}
  // Stores times before the usual console output. Aggregates and failed runs are skipped, so their
  // names get no entry here, and a later run of the same name overwrites the earlier one. The time
  // is in the run's own unit, nanoseconds by default.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        g_times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// The fixed seed gives the same bytes on every run, so timings of different runs compare equal
// work.
ImageObject RandomPicture(int32_t w, int32_t h, uint32_t seed) {
  ImageObject img;
  CreateBlankImage(&img, w, h);
  std::mt19937 rng(seed);
  for (uint8_t& b : img.surface.bits) b = uint8_t(rng());
  return img;
}

// Writes into the mask half of an alpha picture (cells of width w) a shape
// like a real sprite's: an opaque ellipse with a soft edge, transparent
// corners.
void ShapeMask(ImageObject* img) {
  // The surface holds two cells side by side, so a cell is half its width: 800 pixels give w =
  // 400.
  const int32_t w = img->surface.width / 2, h = img->surface.height;
  for (int32_t y = 0; y < h; ++y) {
    // Skips the colour half of the row at 3 bytes per pixel; for w = 400 the mask starts at byte
    // 1200.
    uint8_t* m = RowPointer(img->surface, y) + size_t(w) * 3;
    for (int32_t x = 0; x < w; ++x, m += 3) {
      // Maps pixel centres to -1..1 on both axes; with w = 400, x = 0 gives -0.9975 and x = 399
      // gives 0.9975.
      const double dx = (x + 0.5) / w * 2 - 1, dy = (y + 0.5) / h * 2 - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      // The edge ramps from r = 0.8 to r = 0.95. At r = 0.875 t is about 0.5 and the mask byte
      // 127; 0 is opaque and 255 transparent.
      const double t = std::clamp((r - 0.8) / 0.15, 0.0, 1.0);   // 0 inside, 1 outside
      m[0] = m[1] = m[2] = uint8_t(t * 255);
    }
  }
}

// Filling both buffers first keeps their allocation and first page touches out of the timing. The
// two barriers in the loop stop the compiler from dropping copies whose result is never read.
void MemcpyBench(benchmark::State& st, size_t bytes) {
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

struct ModeCase {
  const char* name;
  TransMode mode;
  int32_t alpha;
  int32_t premultiplied;
  bool shaped = false;   // a sprite-like mask instead of random bytes
};
// Names must differ, since each becomes part of a key in g_times. An alpha of -1 marks the cases
// without a picture-wide alpha.
const ModeCase kModes[] = {
    {"copy", TransMode::COPY, -1, 0},        {"copy+alpha", TransMode::COPY, 128, 0},
    {"leftup", TransMode::LEFTUP, -1, 0},    {"leftup+alpha", TransMode::LEFTUP, 128, 0},
    {"alpha", TransMode::alpha, -1, 0},      {"alpha+alpha", TransMode::alpha, 128, 0},
    {"premultiplied", TransMode::alpha, -1, 1},
    {"alpha, shaped mask", TransMode::alpha, -1, 0, true},
};

void DrawBench(benchmark::State& st, ModeCase m, int32_t w, int32_t h, DrawPath path) {
  Screen() = {w, h};
  ImageObject dst = RandomPicture(w, h, 1);
  // An alpha source carries its mask beside its colours, so it is twice as wide as the area drawn:
  // 1280 for a 640 screen.
  ImageObject src = RandomPicture(m.mode == TransMode::alpha ? 2 * w : w, h, 2);
  src.mode = m.mode;
  src.alpha = m.alpha;
  src.premultiplied = m.premultiplied;
  if (m.shaped) ShapeMask(&src);
  SetDrawPath(path);
  for (auto _ : st) {
    DrawImage(nullptr, 0, 0, &src, &dst);
    benchmark::DoNotOptimize(dst.surface.bits.data());
    benchmark::ClobberMemory();
  }
  // The path is a global setting; without this reset a scalar run would leave its choice to the
  // benchmarks after it.
  SetDrawPath(DrawPath::Auto);
}

// The scene of the composition benchmark.
struct BenchSprite {
  ImageObject image;
  int32_t x, y;
};
// SpriteHook hands out pointers into this vector, so it must not change while a scene is being
// composed.
std::vector<BenchSprite> g_sprites;
ImageObject g_text_window;

bool SpriteHook(int32_t n, LayerPicture* out) {
  if (n >= int32_t(g_sprites.size())) return false;
  *out = {"s", &g_sprites[size_t(n)].image, g_sprites[size_t(n)].x, g_sprites[size_t(n)].y, true};
  return true;
}

// Sets up the scene; returns the bytes one memcpy per layer moves.
size_t BuildScene(bool shaped) {
  // The byte count takes only the visible cell of an alpha picture, not its mask half: 2764800 for
  // the background, 2520000 standing, 768000 sprites and 720000 window make 6772800.
  const int32_t W = 1280, H = 720;
  InitScreenBuffers(W, H);
  BackgroundImage() = RandomPicture(W, H, 3);
  size_t bytes = size_t(W) * H * 3;
  for (int i = 0; i < 3; ++i) {
    StandingPicture& s = Standing(i);
    s.tag = "standing";
    s.image = RandomPicture(2 * 400, 700, 10 + i);   // alpha pictures: colour and mask halves
    s.image.mode = TransMode::alpha;
    if (shaped) ShapeMask(&s.image);
    // Gives x = 40, 460 and 880, so the last picture ends exactly at the right edge, 1280.
    s.x = 40 + 420 * i;
    s.y = H - 700;
    bytes += size_t(400) * 700 * 3;
  }
  // The scene is built more than once per program run; without clearing, sprites would pile up.
  g_sprites.clear();
  for (int i = 0; i < 10; ++i) {
    // Steps of 110 are less than the width of 160, so neighbouring sprites overlap and blend over
    // each other.
    BenchSprite sp{RandomPicture(2 * 160, 160, 20 + i), 60 + 110 * i, 40 + 30 * i};
    sp.image.mode = TransMode::alpha;
    if (shaped) ShapeMask(&sp.image);
    g_sprites.push_back(std::move(sp));
    bytes += size_t(160) * 160 * 3;
  }
  g_text_window = RandomPicture(1200, 200, 40);
  g_text_window.mode = TransMode::COPY;
  g_text_window.alpha = 160;   // a translucent window picture
  bytes += size_t(1200) * 200 * 3;
  // Drops hooks that other modules installed at start-up, such as the bar layer, so they add
  // nothing to the measured scene.
  Layers() = CompositorLayers();
  Layers().sprite = SpriteHook;
  Layers().text_window_shown = [] { return true; };
  Layers().draw_text_window = [](const ClipRect& clip) { DrawImage(&clip, 40, 500, &g_text_window, &SceneBuffer()); };
  return bytes;
}

void ComposeBench(benchmark::State& st, bool shaped) {
  // Rebuilt for each run because main's scene has random masks; the seeds are the same, so only
  // the mask halves differ between the two variants.
  BuildScene(shaped);
  for (auto _ : st) {
    ComposeScene(nullptr);
    benchmark::DoNotOptimize(SceneBuffer().surface.bits.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::pair<int32_t, int32_t> sizes[] = {{640, 480}, {1920, 1080}};
  for (auto [w, h] : sizes) {
    const std::string sz = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("memcpy/" + sz).c_str(), MemcpyBench, size_t(w) * h * 3);
    for (const ModeCase& m : kModes) {
      benchmark::RegisterBenchmark(("draw/" + std::string(m.name) + "/" + sz).c_str(), DrawBench, m, w, h,
                                   DrawPath::Auto);
      benchmark::RegisterBenchmark(("scalar/" + std::string(m.name) + "/" + sz).c_str(), DrawBench, m, w, h,
                                   DrawPath::Scalar);
    }
  }
  // Called here for its byte count, which must be known when the memcpy benchmark is registered.
  const size_t layer_bytes = BuildScene(false);
  benchmark::RegisterBenchmark("memcpy/layers", MemcpyBench, layer_bytes);
  benchmark::RegisterBenchmark("memcpy/screen-1280x720", MemcpyBench, size_t(1280) * 720 * 3);
  benchmark::RegisterBenchmark("compose/1280x720", ComposeBench, false);
  benchmark::RegisterBenchmark("compose-shaped/1280x720", ComposeBench, true);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (auto [w, h] : sizes) {
    const std::string sz = std::to_string(w) + "x" + std::to_string(h);
    const double base = g_times["memcpy/" + sz];
    // A benchmark left out by a command-line filter reads as 0 here, so this also prevents a
    // division by zero.
    if (base <= 0) continue;
    for (const ModeCase& m : kModes) {
      if (!g_times.count("draw/" + std::string(m.name) + "/" + sz)) continue;
      // Only "alpha" and "alpha, shaped mask" meet this test and carry the goal; the other modes
      // print "-".
      const bool alpha = m.mode == TransMode::alpha && !m.premultiplied && m.alpha < 0;
      std::printf("RESULT\tDrawImage %s %s / memcpy of the screen bytes\t%.2f\t%s\n", m.name, sz.c_str(),
                  g_times["draw/" + std::string(m.name) + "/" + sz] / base, alpha ? "<= 3" : "-");
      if (g_times.count("scalar/" + std::string(m.name) + "/" + sz))
        std::printf("RESULT\tDrawImage %s %s, scalar loops / memcpy\t%.2f\t-\n", m.name, sz.c_str(),
                    g_times["scalar/" + std::string(m.name) + "/" + sz] / base);
    }
  }
  if (g_times["memcpy/layers"] > 0 && g_times.count("compose/1280x720"))
    std::printf("RESULT\tComposeScene 1280x720, 15 layers, random masks / memcpy per layer\t%.2f\t<= 2\n",
                g_times["compose/1280x720"] / g_times["memcpy/layers"]);
  // The same against one full-screen memcpy per layer (15 layers).
  if (g_times["memcpy/screen-1280x720"] > 0 && g_times.count("compose/1280x720"))
    std::printf("RESULT\tComposeScene 1280x720, 15 layers / full-screen memcpy per layer\t%.2f\t<= 2\n",
                g_times["compose/1280x720"] / (15 * g_times["memcpy/screen-1280x720"]));
  // The same base serves both variants, as the mask shape does not change the byte count.
  if (g_times["memcpy/layers"] > 0 && g_times.count("compose-shaped/1280x720"))
    std::printf("RESULT\tComposeScene 1280x720, 15 layers, shaped masks / memcpy per layer\t%.2f\t<= 2\n",
                g_times["compose-shaped/1280x720"] / g_times["memcpy/layers"]);
  return 0;
}
