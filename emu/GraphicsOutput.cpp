// The Graphics Output device: one mode, a host framebuffer, bounds-checked Blt.
#include "emu/GraphicsOutput.h"

#include <algorithm>
#include <cstring>

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

constexpr UINT64 kGopMagic = 0x504F475843554D45ULL;  // "EMUCXGOP"

GraphicsOutput *Owner(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) {
  auto *Block = reinterpret_cast<GraphicsOutput::Block *>(This);
  return This != nullptr && Block->Magic == kGopMagic ? Block->Owner : nullptr;
}

EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  Services::Cur().Log("Gop.QueryMode", std::to_string(ModeNumber));
  GraphicsOutput *G = Owner(This);
  return G != nullptr ? G->QueryMode(ModeNumber, SizeOfInfo, Info) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  Services::Cur().Log("Gop.SetMode", std::to_string(ModeNumber));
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
  return X <= LimitX && Width <= LimitX - X && Y <= LimitY && Height <= LimitY - Y;
}

UINT32 PackPixel(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P) {
  return static_cast<UINT32>(P.Blue) | (static_cast<UINT32>(P.Green) << 8) | (static_cast<UINT32>(P.Red) << 16);
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL UnpackPixel(UINT32 V) {
  return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{static_cast<UINT8>(V), static_cast<UINT8>(V >> 8), static_cast<UINT8>(V >> 16),
                                       0};
}

}  // namespace

GraphicsOutput::GraphicsOutput(UINT32 Width, UINT32 Height) {
  info_.Version = 0;
  info_.HorizontalResolution = Width;
  info_.VerticalResolution = Height;
  info_.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  info_.PixelsPerScanLine = Width;
  frame_.assign(static_cast<size_t>(Width) * Height, 0);
  mode_.MaxMode = 1;
  mode_.Mode = 0;
  mode_.Info = &info_;
  mode_.SizeOfInfo = sizeof(info_);
  mode_.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(frame_.data());
  mode_.FrameBufferSize = frame_.size() * sizeof(UINT32);
  block_.Magic = kGopMagic;
  block_.Owner = this;
  block_.Proto.QueryMode = GopQueryMode;
  block_.Proto.SetMode = GopSetMode;
  block_.Proto.Blt = GopBlt;
  block_.Proto.Mode = &mode_;
}

UINT32 GraphicsOutput::PixelAt(UINT32 X, UINT32 Y) const {
  if (X >= Width() || Y >= Height()) {
    return 0;
  }
  return frame_[static_cast<size_t>(Y) * Width() + X] & 0xFFFFFF;
}

EFI_STATUS GraphicsOutput::QueryMode(UINT32 ModeNumber, UINTN *SizeOfInfo,
                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  if (SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= mode_.MaxMode) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Copy = nullptr;
  if (Services::Cur().AllocatePool(EfiBootServicesData, sizeof(info_), &Copy) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Copy, &info_, sizeof(info_));
  *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(Copy);
  *SizeOfInfo = sizeof(info_);
  return EFI_SUCCESS;
}

EFI_STATUS GraphicsOutput::SetMode(UINT32 ModeNumber) {
  if (ModeNumber >= mode_.MaxMode) {
    return EFI_UNSUPPORTED;
  }
  setModeCount_++;
  std::fill(frame_.begin(), frame_.end(), 0);
  return EFI_SUCCESS;
}

EFI_STATUS GraphicsOutput::Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation,
                               UINTN SourceX, UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                               UINTN Height, UINTN Delta) {
  if (Operation >= EfiGraphicsOutputBltOperationMax || Width == 0 || Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Operation != EfiBltVideoToVideo && BltBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN ScreenW = this->Width();
  const UINTN ScreenH = this->Height();
  if (Delta == 0) {
    if (Width > UINT64_MAX / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) {
      return EFI_INVALID_PARAMETER;
    }
    Delta = Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  }
  const UINTN Stride = Delta / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  bltCount_++;
  switch (Operation) {
    case EfiBltVideoFill: {
      if (!Inside(DestinationX, DestinationY, Width, Height, ScreenW, ScreenH)) {
        return EFI_INVALID_PARAMETER;
      }
      UINT32 Value = PackPixel(BltBuffer[0]);
      for (UINTN Row = 0; Row < Height; Row++) {
        std::fill_n(frame_.begin() + static_cast<std::ptrdiff_t>((DestinationY + Row) * ScreenW + DestinationX),
                    Width, Value);
      }
      return EFI_SUCCESS;
    }
    case EfiBltVideoToBltBuffer: {
      if (!Inside(SourceX, SourceY, Width, Height, ScreenW, ScreenH) || Stride < Width ||
          DestinationX > Stride - Width) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN Row = 0; Row < Height; Row++) {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out = BltBuffer + (DestinationY + Row) * Stride + DestinationX;
        const UINT32 *In = frame_.data() + (SourceY + Row) * ScreenW + SourceX;
        for (UINTN Col = 0; Col < Width; Col++) {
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
      for (UINTN Row = 0; Row < Height; Row++) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *In = BltBuffer + (SourceY + Row) * Stride + SourceX;
        UINT32 *Out = frame_.data() + (DestinationY + Row) * ScreenW + DestinationX;
        for (UINTN Col = 0; Col < Width; Col++) {
          Out[Col] = PackPixel(In[Col]);
        }
      }
      return EFI_SUCCESS;
    }
    case EfiBltVideoToVideo: {
      if (!Inside(SourceX, SourceY, Width, Height, ScreenW, ScreenH) ||
          !Inside(DestinationX, DestinationY, Width, Height, ScreenW, ScreenH)) {
        return EFI_INVALID_PARAMETER;
      }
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
