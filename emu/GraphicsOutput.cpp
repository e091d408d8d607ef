// The Graphics Output device: its modes, a host framebuffer, bounds-checked Blt with a
// call log, and the PNG dump.
#include "emu/GraphicsOutput.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Models a graphics output device that draws into a vector of 32-bit pixels. The protocol
// functions log the call, find the object through Owner and pass on to its members. Init ties the
// protocol, the mode record and the mode information together, and EnterMode refills them and
// clears the frame for each mode. Blt wraps DoBlt, which checks and copies, and records each call
// with its status, refused ones included. The frame keeps red, green and blue in the low 24 bits,
// which PixelAt and SavePng read back.
constexpr UINT64 kGopMagic = 0x504F475843554D45ULL;  // "EMUCXGOP"

// The cast needs the protocol to sit at the start of Block. A null pointer is refused before Magic
// is read.
GraphicsOutput *Owner(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) {
  auto *Block = reinterpret_cast<GraphicsOutput::Block *>(This);
  return This != nullptr && Block->Magic == kGopMagic ? Block->Owner : nullptr;
}

EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("Gop.QueryMode", std::to_string(ModeNumber));
  }
  GraphicsOutput *G = Owner(This);
  return G != nullptr ? G->QueryMode(ModeNumber, SizeOfInfo, Info) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("Gop.SetMode", std::to_string(ModeNumber));
  }
  GraphicsOutput *G = Owner(This);
  return G != nullptr ? G->SetMode(ModeNumber) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI GopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                         UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("Gop.Blt", std::to_string(Operation) + " " + std::to_string(Width) + "x" + std::to_string(Height));
  }
  GraphicsOutput *G = Owner(This);
  return G != nullptr ? G->Blt(BltBuffer, Operation, SourceX, SourceY, DestinationX, DestinationY, Width, Height,
                               Delta)
                      : EFI_INVALID_PARAMETER;
}

// True when the rectangle X, Y, Width, Height lies inside Limit X by Limit Y.
bool Inside(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN LimitX, UINTN LimitY) {
  // Written with subtractions so that huge values cannot wrap: with X 1900, Width 30 and LimitX
  // 1920, 30 <= 20 fails, and X + Width is never formed.
  return X <= LimitX && Width <= LimitX - X && Y <= LimitY && Height <= LimitY - Y;
}

// Drops Reserved: red 12, green 34 and blue 56 in hex give 0x123456.
UINT32 PackPixel(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P) {
  return static_cast<UINT32>(P.Blue) | (static_cast<UINT32>(P.Green) << 8) | (static_cast<UINT32>(P.Red) << 16);
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL UnpackPixel(UINT32 V) {
  return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{static_cast<UINT8>(V), static_cast<UINT8>(V >> 8), static_cast<UINT8>(V >> 16),
                                       0};
}

}  // namespace

GraphicsOutput::GraphicsOutput(UINT32 Width, UINT32 Height) { Init({{Width, Height}}, 0); }

GraphicsOutput::GraphicsOutput(const std::vector<GopModeSize> &Modes, UINT32 InitialMode) {
  Init(Modes, InitialMode);
}

std::vector<GopModeSize> GraphicsOutput::StandardModes() { return {{1920, 1080}, {1024, 768}, {800, 600}}; }

std::vector<GopModeSize> GraphicsOutput::ModesWithout1024() { return {{1920, 1080}, {1280, 1024}, {800, 600}}; }

// An empty mode list becomes the single mode 1024 by 768, and an initial mode out of range becomes
// mode 0, so EnterMode gets a valid index.
void GraphicsOutput::Init(const std::vector<GopModeSize> &Modes, UINT32 InitialMode) {
  modes_ = Modes.empty() ? std::vector<GopModeSize>{{1024, 768}} : Modes;
  mode_.MaxMode = static_cast<UINT32>(modes_.size());
  // The mode record points into this object, so the object must stay at one address while the
  // protocol is in use.
  mode_.Info = &info_;
  mode_.SizeOfInfo = sizeof(info_);
  block_.Magic = kGopMagic;
  block_.Owner = this;
  block_.Proto.QueryMode = GopQueryMode;
  block_.Proto.SetMode = GopSetMode;
  block_.Proto.Blt = GopBlt;
  block_.Proto.Mode = &mode_;
  EnterMode(InitialMode < mode_.MaxMode ? InitialMode : 0);
}

// Switches the mode information and the framebuffer (cleared to black) to a mode.
void GraphicsOutput::EnterMode(UINT32 ModeNumber) {
  // ModeNumber must be below MaxMode; the callers check it, not this function.
  const GopModeSize &Size = modes_[ModeNumber];
  info_.Version = 0;
  info_.HorizontalResolution = Size.Width;
  info_.VerticalResolution = Size.Height;
  info_.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  info_.PixelsPerScanLine = Size.Width;
  frame_.assign(static_cast<size_t>(Size.Width) * Size.Height, 0);
  mode_.Mode = ModeNumber;
  // Read after assign, which may move the storage when the new mode is larger. A caller that kept
  // the old base must fetch it again after SetMode.
  mode_.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(frame_.data());
  mode_.FrameBufferSize = frame_.size() * sizeof(UINT32);
}

UINT32 GraphicsOutput::PixelAt(UINT32 X, UINT32 Y) const {
  if (X >= Width() || Y >= Height()) {
    return 0;
  }
  // The mask hides the top byte, which EfiBltBufferToVideo may leave non-zero from Reserved.
  return frame_[static_cast<size_t>(Y) * Width() + X] & 0xFFFFFF;
}

EFI_STATUS GraphicsOutput::QueryMode(UINT32 ModeNumber, UINTN *SizeOfInfo,
                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  if (SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= mode_.MaxMode) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Copy = nullptr;
  // The caller gets its own pool allocation and has to free it.
  if (Services::Cur().AllocatePool(EfiBootServicesData, sizeof(info_), &Copy) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Starts from the current mode for the version and pixel format, which all modes share; only the
  // sizes differ.
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Mode = info_;
  Mode.HorizontalResolution = modes_[ModeNumber].Width;
  Mode.VerticalResolution = modes_[ModeNumber].Height;
  Mode.PixelsPerScanLine = modes_[ModeNumber].Width;
  std::memcpy(Copy, &Mode, sizeof(Mode));
  *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(Copy);
  *SizeOfInfo = sizeof(info_);
  return EFI_SUCCESS;
}

EFI_STATUS GraphicsOutput::SetMode(UINT32 ModeNumber) {
  if (ModeNumber >= mode_.MaxMode) {
    return EFI_UNSUPPORTED;
  }
  setModeCount_++;
  EnterMode(ModeNumber);
  return EFI_SUCCESS;
}

std::vector<GopBltCall> GraphicsOutput::BufferToVideoCalls() const {
  std::vector<GopBltCall> Calls;
  for (const GopBltCall &Call : bltLog_) {
    if (Call.Operation == EfiBltBufferToVideo) {
      Calls.push_back(Call);
    }
  }
  return Calls;
}

EFI_STATUS GraphicsOutput::Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation,
                               UINTN SourceX, UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                               UINTN Height, UINTN Delta) {
  EFI_STATUS Status =
      DoBlt(BltBuffer, Operation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta);
  // Trims in bulk: the log grows to twice kBltLogWindow, then the oldest entries go and
  // kBltLogWindow remain, so the costly erase at the front does not run on each call.
  if (bltLog_.size() >= 2 * kBltLogWindow) {
    bltLog_.erase(bltLog_.begin(), bltLog_.begin() + static_cast<std::ptrdiff_t>(bltLog_.size() - kBltLogWindow));
  }
  bltLog_.push_back({Operation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta, Status});
  return Status;
}

bool GraphicsOutput::SavePng(const std::string &Path, std::string *Error) const {
  auto Fail = [&](const std::string &Why) {
    if (Error != nullptr) {
      *Error = Why;
    }
    return false;
  };
  FILE *File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) {
    return Fail("cannot open " + Path);
  }
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  if (Png == nullptr || Info == nullptr) {
    png_destroy_write_struct(&Png, &Info);
    std::fclose(File);
    return Fail("out of memory");
  }
  std::vector<png_byte> Row(static_cast<size_t>(Width()) * 3);
  // libpng reports errors by jumping back here, so this branch cleans up for the write steps that
  // follow. Row is built before this point, so a jump does not skip its destructor.
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    std::fclose(File);
    return Fail("cannot write " + Path);
  }
  png_init_io(Png, File);
  png_set_IHDR(Png, Info, Width(), Height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  for (UINT32 Y = 0; Y < Height(); Y++) {
    const UINT32 *In = frame_.data() + static_cast<size_t>(Y) * Width();
    for (UINT32 X = 0; X < Width(); X++) {
      // PNG wants red first, while the frame word has red in bits 16 to 23 and blue lowest.
      Row[X * 3] = static_cast<png_byte>(In[X] >> 16);
      Row[X * 3 + 1] = static_cast<png_byte>(In[X] >> 8);
      Row[X * 3 + 2] = static_cast<png_byte>(In[X]);
    }
    png_write_row(Png, Row.data());
  }
  png_write_end(Png, nullptr);
  png_destroy_write_struct(&Png, &Info);
  // Closing flushes buffered data, so a full disk may show only here.
  return std::fclose(File) == 0 ? true : Fail("cannot close " + Path);
}

// Does the checks and the copy. The buffer's row length comes from Delta, but its height is not
// known here, so the caller has to supply enough rows.
EFI_STATUS GraphicsOutput::DoBlt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                                 UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  if (Operation >= EfiGraphicsOutputBltOperationMax || Width == 0 || Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Operation != EfiBltVideoToVideo && BltBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN ScreenW = this->Width();
  const UINTN ScreenH = this->Height();
  // A zero Delta means rows packed without gaps: Width 10 gives 40 bytes.
  if (Delta == 0) {
    if (Width > UINT64_MAX / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) {
      return EFI_INVALID_PARAMETER;
    }
    Delta = Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  }
  // Stride counts pixels, not bytes, as the row arithmetic below needs.
  const UINTN Stride = Delta / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  // Counts calls that pass the argument checks, even when the rectangle is then refused.
  bltCount_++;
  switch (Operation) {
    case EfiBltVideoFill: {
      if (!Inside(DestinationX, DestinationY, Width, Height, ScreenW, ScreenH)) {
        return EFI_INVALID_PARAMETER;
      }
      // The fill colour is the first buffer pixel; the source position is not used.
      UINT32 Value = PackPixel(BltBuffer[0]);
      for (UINTN Row = 0; Row < Height; Row++) {
        std::fill_n(frame_.begin() + static_cast<std::ptrdiff_t>((DestinationY + Row) * ScreenW + DestinationX),
                    Width, Value);
      }
      return EFI_SUCCESS;
    }
    case EfiBltVideoToBltBuffer: {
      // The rectangle must also fit in a buffer row: with Stride 100 and Width 30, DestinationX
      // may be at most 70. Stride < Width is tested first so that the subtraction cannot wrap.
      if (!Inside(SourceX, SourceY, Width, Height, ScreenW, ScreenH) || Stride < Width ||
          DestinationX > Stride - Width) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN Row = 0; Row < Height; Row++) {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out = BltBuffer + (DestinationY + Row) * Stride + DestinationX;
        const UINT32 *In = frame_.data() + (SourceY + Row) * ScreenW + SourceX;
        for (UINTN Col = 0; Col < Width; Col++) {
          // Reserved reads back as 0, whatever the frame holds in its top byte.
          Out[Col] = UnpackPixel(In[Col]);
        }
      }
      return EFI_SUCCESS;
    }
    case EfiBltBufferToVideo: {
      if (!Inside(DestinationX, DestinationY, Width, Height, ScreenW, ScreenH) || Stride < Width ||
          SourceX > Stride - Width) {
        return EFI_INVALID_PARAMETER;
      }
      // Rows are copied as they are, Reserved bytes included, as display memory keeps them;
      // whole screen rows from a buffer of the screen's width in one go.
      if (Width == ScreenW && Stride == ScreenW && SourceX == 0) {
        // Rows lie end to end on both sides here, so one copy covers them all.
        std::memcpy(frame_.data() + DestinationY * ScreenW, BltBuffer + SourceY * Stride,
                    Width * Height * sizeof(UINT32));
        return EFI_SUCCESS;
      }
      for (UINTN Row = 0; Row < Height; Row++) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *In = BltBuffer + (SourceY + Row) * Stride + SourceX;
        UINT32 *Out = frame_.data() + (DestinationY + Row) * ScreenW + DestinationX;
        std::memcpy(Out, In, Width * sizeof(UINT32));
      }
      return EFI_SUCCESS;
    }
    case EfiBltVideoToVideo: {
      if (!Inside(SourceX, SourceY, Width, Height, ScreenW, ScreenH) ||
          !Inside(DestinationX, DestinationY, Width, Height, ScreenW, ScreenH)) {
        return EFI_INVALID_PARAMETER;
      }
      // Goes through a copy because the two rectangles may overlap; copying straight from row to
      // row could overwrite source pixels not yet read.
      std::vector<UINT32> Copy(Width * Height);
      for (UINTN Row = 0; Row < Height; Row++) {
        std::memcpy(&Copy[Row * Width], frame_.data() + (SourceY + Row) * ScreenW + SourceX, Width * 4);
      }
      for (UINTN Row = 0; Row < Height; Row++) {
        std::memcpy(frame_.data() + (DestinationY + Row) * ScreenW + DestinationX, &Copy[Row * Width], Width * 4);
      }
      return EFI_SUCCESS;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
}

}  // namespace emu
