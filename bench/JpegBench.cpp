// The baseline JPEG decoder against libjpeg-turbo on the same baseline logos (4:2:0,
// quality 90, made with cjpeg once, before any timing), 1024x768 and 1920x1080, in one run:
//
//   BM_JpegOurs/W/H              our decoder (marker walk and decode into 32-bit pixels)
//   BM_LibjpegTurboNoSimd/W/H    libjpeg-turbo with JSIMD_FORCENONE=1 (a private copy of the
//                                library, loaded with the variable set, so that both SIMD
//                                states live in one process), box chroma upsampling
//                                (do_fancy_upsampling off): the same work and output as ours
//   BM_LibjpegTurboSimd/W/H      libjpeg-turbo as installed (SIMD on), box upsampling
//   BM_LibjpegTurboSmooth/W/H    SIMD off with the library's default smoothing upsampler
//
// libjpeg-turbo decodes with the integer transform into 32-bit BGRX, the output our decoder
// writes. The target: ours at most 1.2x BM_LibjpegTurboNoSimd at 1920x1080.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/JpegBenchLibjpeg.h"
#include "gui/core/JpegDecode.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes MakeLogo(uint32_t Width, uint32_t Height) {
  std::string Dir = "/tmp/am4jpegbench" + std::to_string(getpid());
  std::string Ppm = Dir + ".ppm", Jpg = Dir + ".jpg";
  {
    std::ofstream Out(Ppm, std::ios::binary);
    Out << "P6\n" << Width << " " << Height << "\n255\n";
    std::vector<uint8_t> Row(Width * 3);
    for (uint32_t Y = 0; Y < Height; Y++) {
      for (uint32_t X = 0; X < Width; X++) {
        double Dx = (double)X - Width / 2.0, Dy = (double)Y - Height / 2.0;
        double Ring = std::sin(std::sqrt(Dx * Dx + Dy * Dy) * 0.05);
        Row[X * 3] = (uint8_t)(128 + 100 * Ring);
        Row[X * 3 + 1] = (uint8_t)(255 * X / Width);
        Row[X * 3 + 2] = (uint8_t)((X / 64 + Y / 64) % 2 ? 200 : 40);
      }
      Out.write((const char *)Row.data(), (std::streamsize)Row.size());
    }
  }
  std::string Command = "cjpeg -quality 90 -sample 2x2,1x1,1x1 -outfile " + Jpg + " " + Ppm;
  if (std::system(Command.c_str()) != 0) return {};
  std::ifstream In(Jpg, std::ios::binary);
  Bytes Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::remove(Ppm.c_str());
  std::remove(Jpg.c_str());
  return Data;
}

const Bytes &Logo(uint32_t Width) {
  static Bytes Small = MakeLogo(1024, 768), Large = MakeLogo(1920, 1080);
  return Width == 1024 ? Small : Large;
}

void BM_JpegOurs(benchmark::State &State) {
  const Bytes &Data = Logo((uint32_t)State.range(0));
  std::vector<uint8_t> Decoder(sizeof(JpegDecoder));
  std::vector<uint32_t> Pixels((size_t)State.range(0) * State.range(1));
  for (auto _ : State) {
    std::memset(Decoder.data(), 0, Decoder.size());
    JpegDecoder *D = (JpegDecoder *)Decoder.data();
    if (JpegParseMarkers(D, Data.data(), Data.size(), JpegBuildLogo) != EFI_SUCCESS ||
        JpegDecodeImage(D, Pixels.data(), D->Width, D->Width, D->Height, 0) != EFI_SUCCESS) {
      State.SkipWithError("decode refused");
      break;
    }
    benchmark::DoNotOptimize(Pixels.data());
  }
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Pixels.size() * 4);
}

void RunLibjpeg(benchmark::State &State, bool SimdOff, bool Smooth) {
  const Bytes &Data = Logo((uint32_t)State.range(0));
  if (!LibjpegAvailable(SimdOff, Logo(1024))) {
    State.SkipWithError("libjpeg-turbo not loaded");
    return;
  }
  std::vector<uint32_t> Pixels;
  for (auto _ : State) {
    if (!LibjpegDecode(SimdOff, Smooth, Data, &Pixels)) {
      State.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(Pixels.data());
  }
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Pixels.size() * 4);
}

void BM_LibjpegTurboNoSimd(benchmark::State &State) { RunLibjpeg(State, true, false); }
void BM_LibjpegTurboSimd(benchmark::State &State) { RunLibjpeg(State, false, false); }
void BM_LibjpegTurboSmooth(benchmark::State &State) { RunLibjpeg(State, true, true); }

BENCHMARK(BM_JpegOurs)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegTurboNoSimd)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegTurboSimd)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegTurboSmooth)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
