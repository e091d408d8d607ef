// The boot logo's drawing: every shape is tested at 4 x 4 points per pixel and the colours
// averaged, so that the ring and the pin-1 mark have smooth edges.
#include "tools/logo/LogoArt.h"

#include <cmath>
#include <fstream>

namespace logo {

namespace {

constexpr double kCentreX = kLogoWidth / 2.0;
constexpr double kCentreY = kLogoHeight / 2.0;
constexpr double kRingOuter = 96.0;
constexpr double kRingInner = 80.0;
constexpr double kLidHalf = 44.0;
constexpr double kDieHalf = 20.0;
constexpr double kPinEnd = 60.0;       // pins reach from the lid's edge to here
constexpr double kPinHalfWidth = 2.0;
constexpr double kPinPitch = 14.0;     // five pins a side, centred
constexpr double kMarkRadius = 5.0;
constexpr double kMarkOffset = -34.0;  // the pin-1 mark near the lid's top-left corner
constexpr int kSamples = 4;

bool OnPin(double Along, double Across) {
  // Along: distance from the centre towards the side; Across: position along the side.
  if (Along < kLidHalf || Along >= kPinEnd) {
    return false;
  }
  for (int Pin = -2; Pin <= 2; Pin++) {
    if (std::fabs(Across - Pin * kPinPitch) < kPinHalfWidth) {
      return true;
    }
  }
  return false;
}

// The colour at a point of the picture, relative to the emblem's centre.
Rgb ColourAt(double Dx, double Dy) {
  double Radius = std::sqrt(Dx * Dx + Dy * Dy);
  if (Radius >= kRingInner && Radius < kRingOuter) {
    return kRing;
  }
  if (std::fabs(Dx) < kLidHalf && std::fabs(Dy) < kLidHalf) {
    double Mx = Dx - kMarkOffset;
    double My = Dy - kMarkOffset;
    if (Mx * Mx + My * My < kMarkRadius * kMarkRadius) {
      return kGold;
    }
    if (std::fabs(Dx) < kDieHalf && std::fabs(Dy) < kDieHalf) {
      return kDie;
    }
    return kLid;
  }
  if (OnPin(std::fabs(Dx), Dy) || OnPin(std::fabs(Dy), Dx)) {
    return kGold;
  }
  return kBackground;
}

void Put16(std::vector<uint8_t> *Out, uint32_t Value) {
  Out->push_back(static_cast<uint8_t>(Value));
  Out->push_back(static_cast<uint8_t>(Value >> 8));
}

void Put32(std::vector<uint8_t> *Out, uint32_t Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}

}  // namespace

Picture DrawBootLogo() {
  Picture Image;
  Image.Width = kLogoWidth;
  Image.Height = kLogoHeight;
  Image.Pixels.resize(static_cast<size_t>(kLogoWidth) * kLogoHeight);
  for (uint32_t Y = 0; Y < kLogoHeight; Y++) {
    for (uint32_t X = 0; X < kLogoWidth; X++) {
      unsigned Sum[3] = {0, 0, 0};
      for (int Sy = 0; Sy < kSamples; Sy++) {
        for (int Sx = 0; Sx < kSamples; Sx++) {
          Rgb C = ColourAt(X + (Sx + 0.5) / kSamples - kCentreX, Y + (Sy + 0.5) / kSamples - kCentreY);
          Sum[0] += C.R;
          Sum[1] += C.G;
          Sum[2] += C.B;
        }
      }
      constexpr unsigned kCount = kSamples * kSamples;
      Image.Pixels[static_cast<size_t>(Y) * kLogoWidth + X] =
          Rgb{static_cast<uint8_t>((Sum[0] + kCount / 2) / kCount), static_cast<uint8_t>((Sum[1] + kCount / 2) / kCount),
              static_cast<uint8_t>((Sum[2] + kCount / 2) / kCount)};
    }
  }
  return Image;
}

const std::vector<Probe> &BootLogoProbes() {
  static const std::vector<Probe> kProbes = {
      {4, 4, kBackground, "background, top left"},
      {kLogoWidth - 5, kLogoHeight - 5, kBackground, "background, bottom right"},
      {200, 32, kRing, "ring, top"},
      {288, 120, kRing, "ring, right"},
      {168, 120, kLid, "lid"},
      {200, 120, kDie, "die"},
      {166, 86, kGold, "pin-1 mark"},
      {148, 120, kGold, "left middle pin"},
      {200, 174, kGold, "bottom middle pin"},
      {200, 50, kBackground, "between the pins and the ring"},
  };
  return kProbes;
}

std::vector<uint8_t> EncodeBmp24(const Picture &Image) {
  const uint32_t RowSize = (Image.Width * 3 + 3) / 4 * 4;
  const uint32_t PixelBytes = RowSize * Image.Height;
  std::vector<uint8_t> Out;
  Out.reserve(54 + PixelBytes);
  Out.push_back('B');
  Out.push_back('M');
  Put32(&Out, 54 + PixelBytes);  // file size
  Put32(&Out, 0);                // reserved
  Put32(&Out, 54);               // pixel data offset
  Put32(&Out, 40);               // information header size
  Put32(&Out, Image.Width);
  Put32(&Out, Image.Height);     // positive: bottom-up
  Put16(&Out, 1);                // planes
  Put16(&Out, 24);               // bits per pixel
  Put32(&Out, 0);                // no compression
  Put32(&Out, PixelBytes);
  Put32(&Out, 2835);             // 72 dpi both ways
  Put32(&Out, 2835);
  Put32(&Out, 0);                // colours used
  Put32(&Out, 0);                // important colours
  for (uint32_t Row = Image.Height; Row-- > 0;) {
    for (uint32_t X = 0; X < Image.Width; X++) {
      Rgb C = Image.At(X, Row);
      Out.push_back(C.B);
      Out.push_back(C.G);
      Out.push_back(C.R);
    }
    for (uint32_t Pad = Image.Width * 3; Pad < RowSize; Pad++) {
      Out.push_back(0);
    }
  }
  return Out;
}

bool WriteBootLogo(const std::string &Path, std::string *Error) {
  std::vector<uint8_t> Bmp = EncodeBmp24(DrawBootLogo());
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  if (File) {
    File.write(reinterpret_cast<const char *>(Bmp.data()), static_cast<std::streamsize>(Bmp.size()));
  }
  if (!File) {
    if (Error != nullptr) {
      *Error = "cannot write " + Path;
    }
    return false;
  }
  return true;
}

}  // namespace logo
