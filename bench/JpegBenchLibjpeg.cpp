/*
 * Decodes JPEG data through libjpeg-turbo instances loaded at run time, so that one process can
 * hold the library with SIMD on and with SIMD off. Each instance is a table of function pointers
 * filled by dlopen and dlsym, created on first use and kept for later calls. The SIMD-off instance
 * takes its state from a warm-up decode, so LibjpegAvailable must run with a non-empty Warmup
 * before LibjpegDecode asks for that instance.
 */
#include "bench/JpegBenchLibjpeg.h"

#include <dlfcn.h>
#include <stdio.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// libjpeg-turbo's decompression entry points, from one loaded instance of the library.
struct Libjpeg {
  // decltype only names the type of each jpeglib.h function without calling or linking it; the
  // addresses come from dlsym.
  decltype(&jpeg_std_error) StdError = nullptr;
  decltype(&jpeg_CreateDecompress) Create = nullptr;
  decltype(&jpeg_mem_src) MemSrc = nullptr;
  decltype(&jpeg_read_header) ReadHeader = nullptr;
  decltype(&jpeg_start_decompress) Start = nullptr;
  decltype(&jpeg_read_scanlines) ReadScanlines = nullptr;
  decltype(&jpeg_finish_decompress) Finish = nullptr;
  decltype(&jpeg_destroy_decompress) Destroy = nullptr;
  bool Ok = false;

  explicit Libjpeg(const char *Path) {
    // RTLD_LOCAL keeps one instance's symbols from resolving references in the other. The handle
    // is never closed, so the pointers stay valid.
    void *Handle = dlopen(Path, RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) return;
    StdError = (decltype(StdError))dlsym(Handle, "jpeg_std_error");
    Create = (decltype(Create))dlsym(Handle, "jpeg_CreateDecompress");
    MemSrc = (decltype(MemSrc))dlsym(Handle, "jpeg_mem_src");
    ReadHeader = (decltype(ReadHeader))dlsym(Handle, "jpeg_read_header");
    Start = (decltype(Start))dlsym(Handle, "jpeg_start_decompress");
    ReadScanlines = (decltype(ReadScanlines))dlsym(Handle, "jpeg_read_scanlines");
    Finish = (decltype(Finish))dlsym(Handle, "jpeg_finish_decompress");
    Destroy = (decltype(Destroy))dlsym(Handle, "jpeg_destroy_decompress");
    Ok = StdError && Create && MemSrc && ReadHeader && Start && ReadScanlines && Finish && Destroy;
  }

  bool Decode(const std::vector<uint8_t> &Data, bool Smooth, std::vector<uint32_t> *Out) const {
    jpeg_decompress_struct Info;
    jpeg_error_mgr Error;
    // The error manager has to be in place before Create, which reports its own failures through
    // it.
    Info.err = StdError(&Error);
    Create(&Info, JPEG_LIB_VERSION, sizeof(Info));
    MemSrc(&Info, Data.data(), (unsigned long)Data.size());
    if (ReadHeader(&Info, TRUE) != JPEG_HEADER_OK) return false;
    // Reading the header fills in default output settings, so overrides belong after ReadHeader
    // and before Start.
    Info.out_color_space = JCS_EXT_BGRX;
    // Box chroma upsampling (each chroma sample covers its 2x2 pixels), as our decoder does;
    // with Smooth the library's default triangle filter.
    Info.do_fancy_upsampling = Smooth ? TRUE : FALSE;
    Start(&Info);
    // The output dimensions are computed by Start. Repeated decodes of the same size reuse the
    // vector's storage.
    Out->resize((size_t)Info.output_width * Info.output_height);
    while (Info.output_scanline < Info.output_height) {
      // ReadScanlines advances output_scanline, which ends the loop. At width 1024, scanline 2
      // starts at pixel 2048, byte 8192.
      JSAMPROW Row = (JSAMPROW)(Out->data() + (size_t)Info.output_scanline * Info.output_width);
      ReadScanlines(&Info, &Row, 1);
    }
    Finish(&Info);
    Destroy(&Info);
    return true;
  }
};

// The installed library, and a private copy loaded with JSIMD_FORCENONE=1 (libjpeg-turbo
// reads the variable once per loaded instance, at its first decode).
const Libjpeg &Simd() {
  static Libjpeg Lib("/usr/lib/x86_64-linux-gnu/libjpeg.so.62");  // by path: the copy has the same soname
  return Lib;
}

const Libjpeg Missing("");

const Libjpeg &NoSimd(const std::vector<uint8_t> &Warmup) {
  // The lambda runs once, so only the first call's Warmup counts and a failed load is not retried.
  static Libjpeg *Lib = [&Warmup] {
    std::string Copy = "/tmp/am4bench-libjpeg-nosimd-" + std::to_string(getpid()) + ".so";
    std::string Command = "cp /usr/lib/x86_64-linux-gnu/libjpeg.so.62 " + Copy;
    Libjpeg *Loaded = nullptr;
    if (std::system(Command.c_str()) == 0) {
      Loaded = new Libjpeg(Copy.c_str());
      // On Linux the loaded mapping outlives the file's name.
      std::remove(Copy.c_str());
      if (Loaded->Ok && !Warmup.empty()) {
        setenv("JSIMD_FORCENONE", "1", 1);
        std::vector<uint32_t> Warm;
        Loaded->Decode(Warmup, false, &Warm);
        unsetenv("JSIMD_FORCENONE");
      }
    }
    return Loaded;
  }();
  return Lib != nullptr ? *Lib : Missing;
}

}  // namespace

bool LibjpegAvailable(bool SimdOff, const std::vector<uint8_t> &Warmup) {
  return SimdOff ? NoSimd(Warmup).Ok : Simd().Ok;
}

bool LibjpegDecode(bool SimdOff, bool Smooth, const std::vector<uint8_t> &Data, std::vector<uint32_t> *Pixels) {
  static std::vector<uint8_t> None;
  const Libjpeg &Lib = SimdOff ? NoSimd(None) : Simd();
  return Lib.Ok && Lib.Decode(Data, Smooth, Pixels);
}
