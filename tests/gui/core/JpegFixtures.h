// JPEG fixtures made at test time with libjpeg-turbo's tools (cjpeg encodes, djpeg gives
// the reference pixels), and segment surgery on the files they write.
#ifndef TESTS_GUI_CORE_JPEG_FIXTURES_H
#define TESTS_GUI_CORE_JPEG_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace jpegfix {

using Bytes = std::vector<uint8_t>;

struct RgbImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  Bytes Rgb;  // packed red, green, blue
};

// A test picture: gradients, saturated patches and fine detail.
RgbImage MakePicture(uint32_t Width, uint32_t Height);

// Encodes Picture with cjpeg and the given options (e.g. "-sample 2x2,1x1,1x1").
Bytes Encode(const RgbImage &Picture, const std::string &Options);

// Decodes with djpeg the way our decoder works (integer transform, no fancy upsampling).
RgbImage ReferenceDecode(const Bytes &Jpeg);

// One marker segment before the scan: Marker and its body (without the length bytes).
struct Segment {
  uint8_t Marker = 0;
  Bytes Body;
};
// Splits a file into SOI, the segments up to and including SOS, and the rest (coded data
// and EOI) in Tail.
std::vector<Segment> Split(const Bytes &Jpeg, Bytes *Tail);
Bytes Join(const std::vector<Segment> &Segments, const Bytes &Tail);

// Surgery: drop every segment with Marker; merge all segments with Marker into one placed
// where the first was; keep only Keep of the tables of Marker (DHT or DQT), one per segment.
Bytes Without(const Bytes &Jpeg, uint8_t Marker);
Bytes Merged(const Bytes &Jpeg, uint8_t Marker);
Bytes Replace(const Bytes &Jpeg, uint8_t Marker, const std::vector<Bytes> &Bodies);
std::vector<Bytes> Bodies(const Bytes &Jpeg, uint8_t Marker);

// Whether the coded data holds a stuffed byte 0xFF 0x00.
bool HasStuffedByte(const Bytes &Jpeg);

// Pixel difference of our 0xRRGGBB pixels against the reference: maximum and mean.
struct Difference {
  int Max = 0;
  double Mean = 0;
  double Over4 = 0;  // share of channel values more than 4 apart
};
Difference Compare(const uint32_t *Pixels, size_t Stride, const RgbImage &Reference);

}  // namespace jpegfix

#endif  // TESTS_GUI_CORE_JPEG_FIXTURES_H
