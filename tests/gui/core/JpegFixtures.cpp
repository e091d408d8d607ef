/*
 * Runs cjpeg and djpeg as shell commands over temporary files to make fixtures and reference
 * pixels, and edits JPEG files at the level of marker segments. Encode and ReferenceDecode both
 * write an input file, run the tool, read its output and remove the two files. The editing
 * functions take a file apart with Split and put it together with Join, so the coded data passes
 * through unchanged. Compare then measures how far decoded pixels are from a reference.
 */
#include "tests/gui/core/JpegFixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace jpegfix {
namespace {

std::string TempDir() {
  // Made on the first call and shared by all later ones in the process; /tmp itself serves if
  // mkdtemp fails.
  static std::string Dir;
  if (Dir.empty()) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char Template[] = "/tmp/am4jpegXXXXXX";
    const char *Made = mkdtemp(Template);
    Dir = Made != nullptr ? Made : "/tmp";
  }
  return Dir;
}

std::string NextName(const char *Suffix) {
  static int Counter = 0;
  // The process id keeps names apart when several test processes share a directory, the counter
  // within one process.
  return TempDir() + "/f" + std::to_string(getpid()) + "_" + std::to_string(Counter++) + Suffix;
}

void WriteFile(const std::string &Path, const Bytes &Data) {
  std::ofstream Out(Path, std::ios::binary);
  Out.write((const char *)Data.data(), (std::streamsize)Data.size());
}

Bytes ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

Bytes ToPpm(const RgbImage &Picture) {
  std::string Header = "P6\n" + std::to_string(Picture.Width) + " " + std::to_string(Picture.Height) + "\n255\n";
  Bytes Out(Header.begin(), Header.end());
  Out.insert(Out.end(), Picture.Rgb.begin(), Picture.Rgb.end());
  return Out;
}

}  // namespace

RgbImage MakePicture(uint32_t Width, uint32_t Height) {
  RgbImage P;
  P.Width = Width;
  P.Height = Height;
  P.Rgb.resize((size_t)Width * Height * 3);
  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      uint8_t *Px = &P.Rgb[((size_t)Y * Width + X) * 3];
      double Fx = (double)X / Width, Fy = (double)Y / Height;
      // R and G stay below 255 since the fractions stay below 1, and B runs from 28 to 228, so the
      // casts below lose nothing but fractions.
      int R = (int)(255 * Fx), G = (int)(255 * Fy), B = (int)(128 + 100 * std::sin(X * 0.15 + Y * 0.07));
      if ((X / 24 + Y / 24) % 5 == 0) {  // saturated patches
        R = 230, G = 20, B = 40;
      }
      if ((X / 9 + Y / 9) % 7 == 3) {  // fine detail
        // Neighbouring pixels alternate between 250 and 5. This comes after the patches and
        // overrides them where both apply.
        R = G = B = ((X ^ Y) & 1) ? 250 : 5;
      }
      Px[0] = (uint8_t)R, Px[1] = (uint8_t)G, Px[2] = (uint8_t)B;
    }
  }
  return P;
}

Bytes Encode(const RgbImage &Picture, const std::string &Options) {
  std::string In = NextName(".ppm"), Out = NextName(".jpg");
  WriteFile(In, ToPpm(Picture));
  std::string Command = "cjpeg " + Options + " -outfile " + Out + " " + In + " 2>/dev/null";
  int Rc = std::system(Command.c_str());
  // A failed run is reported here with its command, and the caller goes on with whatever was
  // written, possibly no bytes.
  EXPECT_EQ(Rc, 0) << Command;
  Bytes Result = ReadFile(Out);
  std::remove(In.c_str());
  std::remove(Out.c_str());
  return Result;
}

RgbImage ReferenceDecode(const Bytes &Jpeg) {
  std::string In = NextName(".jpg"), Out = NextName(".ppm");
  WriteFile(In, Jpeg);
  std::string Command = "djpeg -dct int -nosmooth -ppm -outfile " + Out + " " + In + " 2>/dev/null";
  int Rc = std::system(Command.c_str());
  EXPECT_EQ(Rc, 0) << Command;
  Bytes Ppm = ReadFile(Out);
  std::remove(In.c_str());
  std::remove(Out.c_str());
  RgbImage Image;
  // 32 bytes are enough for the text header: "P6\n100 50\n255\n" takes 14.
  std::string Text(Ppm.begin(), Ppm.begin() + std::min<size_t>(Ppm.size(), 32));
  std::istringstream Header(Text);
  std::string Magic;
  unsigned Max = 0;
  Header >> Magic >> Image.Width >> Image.Height >> Max;
  // The stream stops right after the maximum value; one whitespace byte separates it from the
  // pixels.
  size_t Offset = (size_t)Header.tellg() + 1;
  // Rgb stays empty when the output is missing or shorter than its header promises.
  if (Magic == "P6" && Offset + (size_t)Image.Width * Image.Height * 3 <= Ppm.size()) {
    Image.Rgb.assign(Ppm.begin() + (long)Offset, Ppm.begin() + (long)(Offset + (size_t)Image.Width * Image.Height * 3));
  }
  return Image;
}

std::vector<Segment> Split(const Bytes &Jpeg, Bytes *Tail) {
  std::vector<Segment> Out;
  // Skips the two SOI bytes, which are entered below without a check. The lengths are taken as
  // they stand, so Jpeg must be a file with whole segments.
  size_t At = 2;
  Out.push_back({0xD8, {}});
  while (At + 4 <= Jpeg.size() && Jpeg[At] == 0xFF) {
    Segment S;
    S.Marker = Jpeg[At + 1];
    // High byte first, counting its own two bytes. A length of 67 means a 65 byte body, and At
    // moves on by 69.
    size_t Length = (size_t)(Jpeg[At + 2] << 8 | Jpeg[At + 3]);
    S.Body.assign(Jpeg.begin() + (long)At + 4, Jpeg.begin() + (long)(At + 2 + Length));
    Out.push_back(S);
    At += 2 + Length;
    // Coded data follows the scan header without a length, so walking by segments has to end here.
    if (S.Marker == 0xDA) break;
  }
  Tail->assign(Jpeg.begin() + (long)At, Jpeg.end());
  return Out;
}

Bytes Join(const std::vector<Segment> &Segments, const Bytes &Tail) {
  Bytes Out;
  for (const Segment &S : Segments) {
    Out.push_back(0xFF);
    Out.push_back(S.Marker);
    // SOI is a bare marker; length bytes after it would break the file.
    if (S.Marker == 0xD8) continue;
    size_t Length = S.Body.size() + 2;
    Out.push_back((uint8_t)(Length >> 8));
    Out.push_back((uint8_t)Length);
    Out.insert(Out.end(), S.Body.begin(), S.Body.end());
  }
  Out.insert(Out.end(), Tail.begin(), Tail.end());
  return Out;
}

Bytes Without(const Bytes &Jpeg, uint8_t Marker) {
  Bytes Tail;
  std::vector<Segment> Kept;
  for (Segment &S : Split(Jpeg, &Tail)) {
    if (S.Marker != Marker) Kept.push_back(S);
  }
  return Join(Kept, Tail);
}

std::vector<Bytes> Bodies(const Bytes &Jpeg, uint8_t Marker) {
  Bytes Tail;
  std::vector<Bytes> Out;
  for (Segment &S : Split(Jpeg, &Tail)) {
    if (S.Marker == Marker) Out.push_back(S.Body);
  }
  return Out;
}

Bytes Replace(const Bytes &Jpeg, uint8_t Marker, const std::vector<Bytes> &NewBodies) {
  Bytes Tail;
  std::vector<Segment> Out;
  bool Placed = false;
  for (Segment &S : Split(Jpeg, &Tail)) {
    if (S.Marker != Marker) {
      Out.push_back(S);
    } else if (!Placed) {
      // All new bodies go where the first old one was, and later old ones are dropped. An empty
      // list removes the segments, and a file without Marker comes back unchanged.
      for (const Bytes &B : NewBodies) Out.push_back({Marker, B});
      Placed = true;
    }
  }
  return Join(Out, Tail);
}

Bytes Merged(const Bytes &Jpeg, uint8_t Marker) {
  Bytes All;
  // Joining bodies end to end is valid for DHT and DQT, where a segment may hold several tables in
  // a row.
  for (const Bytes &B : Bodies(Jpeg, Marker)) All.insert(All.end(), B.begin(), B.end());
  return Replace(Jpeg, Marker, {All});
}

bool HasStuffedByte(const Bytes &Jpeg) {
  Bytes Tail;
  Split(Jpeg, &Tail);
  for (size_t I = 0; I + 1 < Tail.size(); I++) {
    if (Tail[I] == 0xFF && Tail[I + 1] == 0x00) return true;
  }
  return false;
}

Difference Compare(const uint32_t *Pixels, size_t Stride, const RgbImage &Reference) {
  Difference D;
  double Sum = 0;
  for (uint32_t Y = 0; Y < Reference.Height; Y++) {
    for (uint32_t X = 0; X < Reference.Width; X++) {
      uint32_t P = Pixels[Y * Stride + X];
      const uint8_t *R = &Reference.Rgb[((size_t)Y * Reference.Width + X) * 3];
      // The top byte is ignored, so pixels with and without an alpha value compare alike.
      int Channels[3] = {(int)(P >> 16 & 0xFF), (int)(P >> 8 & 0xFF), (int)(P & 0xFF)};
      for (int C = 0; C < 3; C++) {
        int Delta = std::abs(Channels[C] - R[C]);
        D.Max = std::max(D.Max, Delta);
        Sum += Delta;
        // A plain count up to here; it becomes a share of all channel values after the loops.
        if (Delta > 4) D.Over4 += 1;
      }
    }
  }
  size_t Count = (size_t)Reference.Width * Reference.Height * 3;
  D.Mean = Count != 0 ? Sum / (double)Count : 0;
  D.Over4 = Count != 0 ? D.Over4 / (double)Count : 0;
  return D;
}

}  // namespace jpegfix
