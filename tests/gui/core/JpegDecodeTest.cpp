// The baseline JPEG decoder against libjpeg-turbo: pixels of cjpeg fixtures compared with
// djpeg's, the files either build refuses, table layouts, restart markers, the buffer
// conventions of the logo build, and truncated and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gui/core/JpegDecode.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"
#include "tests/gui/core/JpegFixtures.h"

namespace {

using jpegfix::Bytes;

// Luma sampled 2x2 against 1x1 chroma: one chroma sample serves four pixels, and a coded unit
// covers 16x16 pixels. With k444 all three components have full resolution and the unit is 8x8.
const char *k420 = "-quality 85 -sample 2x2,1x1,1x1";
const char *k444 = "-quality 85 -sample 1x1,1x1,1x1";

// The library build's core decode into opaque 0xFFRRGGBB pixels of the frame's size.
struct CoreResult {
  // When this is an error, the size stays 0 and Pixels stays empty.
  EFI_STATUS ParseStatus = EFI_SUCCESS;
  uint32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

// Runs the two decoder steps directly, markers first and then the image, because the second works
// on the tables and sizes the first left in the state. Build selects which build's marker rules
// apply.
CoreResult CoreDecode(const Bytes &Jpeg, JpegBuild Build) {
  CoreResult R;
  // The decoder state starts as zeroed heap memory of exactly its size, fresh for each call, so
  // nothing carries over between files.
  std::vector<uint8_t> State(sizeof(JpegDecoder), 0);
  JpegDecoder *D = (JpegDecoder *)State.data();
  R.ParseStatus = JpegParseMarkers(D, Jpeg.data(), Jpeg.size(), Build);
  if (EFI_ERROR(R.ParseStatus)) return R;
  R.Width = D->Width;
  R.Height = D->Height;
  R.Pixels.assign((size_t)R.Width * R.Height, 0);
  // Rows are packed, so the stride equals the width. The last argument ends up in the top byte of
  // each pixel. EXPECT is used since ASSERT cannot return from a function with a result.
  EXPECT_EQ(JpegDecodeImage(D, R.Pixels.data(), R.Width, R.Width, R.Height, 0xFF000000u), EFI_SUCCESS);
  return R;
}

// The decoder's 14-bit transform truncates, and its colour constants differ a little from
// libjpeg-turbo's, which also clamps samples before converting them.
void ExpectCloseToReference(const jpegfix::Difference &D) {
  // The three bounds catch different errors: the mean a general shift, the share above 4 many
  // moderate errors, and the maximum a few badly wrong pixels that would vanish in the mean.
  EXPECT_LT(D.Mean, 2.5);
  EXPECT_LT(D.Over4, 0.15);
  EXPECT_LE(D.Max, 32);
}

class JpegDecodeTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }

  // Logo build with a buffer it allocates; the buffer is freed before returning.
  EFI_STATUS Logo(const Bytes &Jpeg, std::vector<uint32_t> *Pixels = nullptr, UINTN *W = nullptr, UINTN *H = nullptr) {
    // A null pointer asks the decoder to allocate, in contrast to the test that passes its own
    // buffer.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN BltSize = 0, Height = 0, FrameWidth = 0, Width = 0;
    EFI_STATUS Status = DecodeJpegToBlt(Jpeg.data(), Jpeg.size(), &Blt, &BltSize, &Height, &FrameWidth, &Width);
    if (!EFI_ERROR(Status)) {
      EXPECT_EQ(BltSize, Width * Height * 4);
      EXPECT_EQ(FrameWidth, Width);
      // Copied out before the buffer is freed below.
      if (Pixels != nullptr) Pixels->assign((uint32_t *)Blt, (uint32_t *)Blt + Width * Height);
      if (W != nullptr) *W = Width;
      if (H != nullptr) *H = Height;
      FreeAndNull((VOID **)&Blt);
    } else {
      // A refused file must not hand out a buffer, as nothing here would free it.
      EXPECT_EQ(Blt, nullptr);
    }
    return Status;
  }
};

struct PixelCase {
  const char *Name;
  uint32_t Width, Height;
  const char *Options;
};

TEST_F(JpegDecodeTest, BothBuildsDecodeBaselineFilesCloseToLibjpegTurbo) {
  // The odd sizes do not fill whole coded units. 37x29 at 4:2:0 takes 3x2 units, or 48x32 pixels,
  // so 11 columns and 3 rows have to be cropped.
  const PixelCase Cases[] = {
      {"4:2:0 100x50", 100, 50, k420},   {"4:4:4 100x50", 100, 50, k444},
      {"4:2:0 odd 37x29", 37, 29, k420}, {"4:4:4 odd 37x29", 37, 29, k444},
      {"4:2:0 q100", 64, 48, "-quality 100 -sample 2x2,1x1,1x1"},
      {"4:2:0 optimised tables", 80, 40, "-optimize -sample 2x2,1x1,1x1"},
  };
  for (const PixelCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(C.Width, C.Height), C.Options);
    jpegfix::RgbImage Ref = jpegfix::ReferenceDecode(Jpeg);
    // Needed before comparing: if djpeg gives no output the reference is empty, and Compare would
    // then report a difference of 0.
    ASSERT_EQ(Ref.Width, C.Width);

    std::vector<uint32_t> LogoPixels;
    UINTN W = 0, H = 0;
    ASSERT_EQ(Logo(Jpeg, &LogoPixels, &W, &H), EFI_SUCCESS);
    EXPECT_EQ(W, C.Width);
    EXPECT_EQ(H, C.Height);
    jpegfix::Difference D = jpegfix::Compare(LogoPixels.data(), W, Ref);
    ExpectCloseToReference(D);
    for (uint32_t P : LogoPixels) ASSERT_EQ(P >> 24, 0u);  // reserved bytes stay 0

    CoreResult Lib = CoreDecode(Jpeg, JpegBuildLibrary);
    ASSERT_EQ(Lib.ParseStatus, EFI_SUCCESS);
    // Both builds must agree bit for bit apart from the top byte, so comparing the logo pixels
    // with djpeg covers the library build too.
    for (size_t I = 0; I < Lib.Pixels.size(); I++) ASSERT_EQ(Lib.Pixels[I], LogoPixels[I] | 0xFF000000u);
  }
}

TEST_F(JpegDecodeTest, StuffedFfBytesInTheCodedDataAreDataBytes) {
  // High quality without chroma reduction gives plenty of coded data, which makes a 0xFF byte
  // likely. In JPEG such a byte is followed by 0x00, which the decoder has to drop.
  Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(160, 120), "-quality 95 -sample 1x1,1x1,1x1");
  // Without such a pair in the file the test would pass without testing anything.
  ASSERT_TRUE(jpegfix::HasStuffedByte(Jpeg));
  std::vector<uint32_t> Pixels;
  ASSERT_EQ(Logo(Jpeg, &Pixels), EFI_SUCCESS);
  jpegfix::Difference D = jpegfix::Compare(Pixels.data(), 160, jpegfix::ReferenceDecode(Jpeg));
  ExpectCloseToReference(D);
}

TEST_F(JpegDecodeTest, TableLayoutsInOneOrSeveralSegmentsDecodeAlike) {
  Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(48, 32), k420);
  ASSERT_EQ(jpegfix::Bodies(Jpeg, 0xDB).size(), 2u);  // cjpeg: one quantisation table a segment
  // One DC and one AC table for luma, and the same for chroma.
  ASSERT_EQ(jpegfix::Bodies(Jpeg, 0xC4).size(), 4u);
  CoreResult Base = CoreDecode(Jpeg, JpegBuildLogo);
  ASSERT_EQ(Base.ParseStatus, EFI_SUCCESS);
  // Merging changes only how the tables are spread over segments, never their contents, so the
  // pixels have to be identical and not just close.
  for (const Bytes &Variant : {jpegfix::Merged(Jpeg, 0xDB), jpegfix::Merged(Jpeg, 0xC4),
                               jpegfix::Merged(jpegfix::Merged(Jpeg, 0xDB), 0xC4)}) {
    CoreResult R = CoreDecode(Variant, JpegBuildLogo);
    ASSERT_EQ(R.ParseStatus, EFI_SUCCESS);
    EXPECT_EQ(R.Pixels, Base.Pixels);
  }
  // Three Huffman tables: the scan names one that was never defined.
  std::vector<Bytes> Dht = jpegfix::Bodies(Jpeg, 0xC4);
  Dht.pop_back();
  EXPECT_EQ(Logo(jpegfix::Replace(Jpeg, 0xC4, Dht)), EFI_UNSUPPORTED);
  // One quantisation table only: the chroma table is missing.
  EXPECT_EQ(Logo(jpegfix::Replace(Jpeg, 0xDB, {jpegfix::Bodies(Jpeg, 0xDB)[0]})), EFI_UNSUPPORTED);
}

TEST_F(JpegDecodeTest, UnsupportedKindsAreRefusedNeverDecodedBlack) {
  jpegfix::RgbImage Picture = jpegfix::MakePicture(40, 24);
  struct Case {
    const char *Name;
    const char *Options;
  } Cases[] = {
      {"progressive", "-progressive -sample 2x2,1x1,1x1"},
      {"arithmetic", "-arithmetic -sample 2x2,1x1,1x1"},
      {"4:2:2", "-sample 2x1,1x1,1x1"},
      {"4:4:0", "-sample 1x2,1x1,1x1"},
      {"grey", "-grayscale"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes Jpeg = jpegfix::Encode(Picture, C.Options);
    // An empty file would be refused as well, and the case would pass for the wrong reason.
    ASSERT_FALSE(Jpeg.empty());
    EXPECT_EQ(Logo(Jpeg), EFI_UNSUPPORTED);
    EXPECT_EQ(CoreDecode(Jpeg, JpegBuildLibrary).ParseStatus, EFI_UNSUPPORTED);
  }
  // 16-bit quantisation values (precision nibble 1) are refused.
  Bytes Jpeg = jpegfix::Encode(Picture, k420);
  std::vector<Bytes> Dqt = jpegfix::Bodies(Jpeg, 0xDB);
  // The first byte of a table holds the precision in its high nibble and the table id in its low
  // one. The id is kept.
  Bytes Wide = {(uint8_t)(0x10 | Dqt[0][0])};
  // Each value becomes two bytes, high byte first, so the body grows from 65 to 129 bytes with the
  // same values. Only the precision can be the reason for the refusal.
  for (int I = 0; I < 64; I++) Wide.insert(Wide.end(), {0, Dqt[0][1 + I]});
  EXPECT_EQ(Logo(jpegfix::Replace(Jpeg, 0xDB, {Wide, Dqt[1]})), EFI_UNSUPPORTED);
}

TEST_F(JpegDecodeTest, TheLibraryBuildNeedsJfifAndRefusesRestartIntervals) {
  jpegfix::RgbImage Picture = jpegfix::MakePicture(96, 64);
  Bytes Jpeg = jpegfix::Encode(Picture, k420);
  // 0xE0 is APP0, the segment that carries the JFIF header.
  Bytes NoJfif = jpegfix::Without(Jpeg, 0xE0);
  EXPECT_EQ(CoreDecode(NoJfif, JpegBuildLibrary).ParseStatus, EFI_UNSUPPORTED);
  std::vector<uint32_t> A, B;
  ASSERT_EQ(Logo(Jpeg, &A), EFI_SUCCESS);
  ASSERT_EQ(Logo(NoJfif, &B), EFI_SUCCESS);
  // The logo build does without the header, and its absence must not change a pixel.
  EXPECT_EQ(A, B);

  // Marker-like bytes inside an APP1 segment's payload are payload: both builds decode.
  Bytes Tail;
  std::vector<jpegfix::Segment> Segments = jpegfix::Split(Jpeg, &Tail);
  // Goes in behind SOI and APP0, so the JFIF segment keeps its place. A decoder that searched for
  // 0xFF instead of skipping by segment length would meet a progressive frame and a restart
  // interval here and refuse the file.
  Segments.insert(Segments.begin() + 2, {0xE1, Bytes{'X', 0, 0xFF, 0xC2, 0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xD9}});
  Bytes Disguised = jpegfix::Join(Segments, Tail);
  CoreResult Lib = CoreDecode(Disguised, JpegBuildLibrary);
  ASSERT_EQ(Lib.ParseStatus, EFI_SUCCESS);
  for (size_t I = 0; I < A.size(); I++) ASSERT_EQ(Lib.Pixels[I], A[I] | 0xFF000000u);

  // The logo build honours restart markers: pixels still match libjpeg-turbo.
  for (const char *Options : {"-restart 1 -sample 2x2,1x1,1x1", "-restart 3B -sample 1x1,1x1,1x1"}) {
    SCOPED_TRACE(Options);
    Bytes Restarts = jpegfix::Encode(Picture, Options);
    // 0xDD defines the restart interval; finding it shows that the cjpeg option took effect.
    ASSERT_EQ(jpegfix::Bodies(Restarts, 0xDD).size(), 1u);
    EXPECT_EQ(CoreDecode(Restarts, JpegBuildLibrary).ParseStatus, EFI_UNSUPPORTED);
    std::vector<uint32_t> Pixels;
    ASSERT_EQ(Logo(Restarts, &Pixels), EFI_SUCCESS);
    jpegfix::Difference D = jpegfix::Compare(Pixels.data(), 96, jpegfix::ReferenceDecode(Restarts));
    ExpectCloseToReference(D);
  }
}

TEST_F(JpegDecodeTest, FillBytesBeforeAMarkerArePassedOverByTheLibraryBuildOnly) {
  Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(48, 32), k420);
  Bytes Tail;
  std::vector<jpegfix::Segment> Segments = jpegfix::Split(Jpeg, &Tail);
  // Every marker after SOI gets three fill bytes in front of it.
  Bytes Filled = {0xFF, 0xD8};
  for (const jpegfix::Segment &S : Segments) {
    // SOI is already at the start of Filled and has no length or body.
    if (S.Marker == 0xD8) continue;
    size_t Length = S.Body.size() + 2;
    // Three fill bytes and then the marker's own 0xFF. The length counts its two bytes but neither
    // the marker nor the fill.
    Filled.insert(Filled.end(), {0xFF, 0xFF, 0xFF, 0xFF, S.Marker, (uint8_t)(Length >> 8), (uint8_t)Length});
    Filled.insert(Filled.end(), S.Body.begin(), S.Body.end());
  }
  Filled.insert(Filled.end(), Tail.begin(), Tail.end());
  CoreResult Plain = CoreDecode(Jpeg, JpegBuildLibrary);
  CoreResult WithFill = CoreDecode(Filled, JpegBuildLibrary);
  ASSERT_EQ(Plain.ParseStatus, EFI_SUCCESS);
  ASSERT_EQ(WithFill.ParseStatus, EFI_SUCCESS);
  EXPECT_EQ(WithFill.Pixels, Plain.Pixels);
  // The logo build walks segment by segment and takes the second 0xFF as a refused marker.
  EXPECT_EQ(Logo(Filled), EFI_UNSUPPORTED);
}

TEST_F(JpegDecodeTest, ALogoIsHandedOutPackedAtTheFramesWidth) {
  Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(100, 50), k420);
  // Into a caller's buffer: too small gets the needed size and the buffer is left alone.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Mine(100 * 50 - 1);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Mine.data();
  // Size is in bytes and goes both ways: the room available on entry, the room needed on return.
  UINTN Size = Mine.size() * 4, H = 0, FW = 0, W = 0;
  EXPECT_EQ(DecodeJpegToBlt(Jpeg.data(), Jpeg.size(), &Blt, &Size, &H, &FW, &W), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 100u * 50 * 4);
  EXPECT_EQ(Blt, Mine.data());
  // Filled with non-zero values so that a pixel the decoder fails to write shows up in the
  // comparison below. Size still holds the 20000 from the refused call.
  Mine.assign(100 * 50, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 4});
  Blt = Mine.data();
  ASSERT_EQ(DecodeJpegToBlt(Jpeg.data(), Jpeg.size(), &Blt, &Size, &H, &FW, &W), EFI_SUCCESS);
  // The same pointer means the decoder wrote into the caller's buffer and did not allocate
  // another.
  EXPECT_EQ(Blt, Mine.data());
  EXPECT_EQ(W, 100u);
  EXPECT_EQ(FW, 100u);
  EXPECT_EQ(H, 50u);
  std::vector<uint32_t> Allocated;
  ASSERT_EQ(Logo(Jpeg, &Allocated), EFI_SUCCESS);
  EXPECT_EQ(0, std::memcmp(Allocated.data(), Mine.data(), Allocated.size() * 4));
  EXPECT_EQ(DecodeJpegToBlt(nullptr, 0, &Blt, &Size, &H, &FW, &W), EFI_INVALID_PARAMETER);
}

// Patches one byte of the segment with Marker at Offset of its body.
Bytes Patched(const Bytes &Jpeg, uint8_t Marker, size_t Offset, uint8_t Value) {
  // Only the first segment with Marker is changed; later ones are put back as they were. The file
  // must contain such a segment and Offset must lie inside its body.
  std::vector<Bytes> B = jpegfix::Bodies(Jpeg, Marker);
  B[0][Offset] = Value;
  return jpegfix::Replace(Jpeg, Marker, B);
}

TEST_F(JpegDecodeTest, HostileHeadersAreRefused) {
  Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(32, 32), k420);
  // Offsets in the frame header (0xC0): 0 is the sample precision, 1 and 2 the height, 3 and 4 the
  // width, 5 the component count, then id, sampling and quantisation selector of the first
  // component. A height of 9000 is stored as 35 and 40, since 35 * 256 + 40 = 9000. In a Huffman
  // segment (0xC4) byte 0 holds class and id, and bytes 1 to 16 count the codes of each length, so
  // three codes of one bit are one more than can exist.
  struct Case {
    const char *Name;
    Bytes File;
  } Cases[] = {
      {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0, 0}},
      {"one component", Patched(Jpeg, 0xC0, 5, 1)},
      {"12-bit samples", Patched(Jpeg, 0xC0, 0, 12)},
      {"zero width", Patched(Patched(Jpeg, 0xC0, 3, 0), 0xC0, 4, 0)},
      {"9000 pixels high", Patched(Patched(Jpeg, 0xC0, 1, 9000 >> 8), 0xC0, 2, 9000 & 0xFF)},
      {"Y sampled 4x4", Patched(Jpeg, 0xC0, 7, 0x44)},
      {"quantisation selector 4", Patched(Jpeg, 0xC0, 8, 4)},
      {"scan of two components", Patched(Jpeg, 0xDA, 0, 2)},
      {"scan names an unknown component", Patched(Jpeg, 0xDA, 1, 0x77)},
      {"Huffman selector 5", Patched(Jpeg, 0xDA, 2, 0x50)},
      {"Huffman class 2", Patched(Jpeg, 0xC4, 0, 0x20)},
      {"Huffman counts past the segment", Patched(Jpeg, 0xC4, 16, 200)},
      {"over-subscribed Huffman codes", Patched(Jpeg, 0xC4, 1, 3)},
      {"quantisation id 7", Patched(Jpeg, 0xDB, 0, 7)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Logo(C.File), EFI_UNSUPPORTED);
    // Both builds must refuse each file while parsing, before any pixel is decoded.
    EXPECT_EQ(CoreDecode(C.File, JpegBuildLibrary).ParseStatus, EFI_UNSUPPORTED);
  }
  // A segment length running past the data.
  Bytes Tail;
  std::vector<jpegfix::Segment> Segments = jpegfix::Split(Jpeg, &Tail);
  Bytes Header = jpegfix::Join(Segments, {});
  // The last segment is the scan header, so cutting three bytes leaves its declared length
  // reaching past the end.
  Header.resize(Header.size() - 3);
  EXPECT_EQ(Logo(Header), EFI_UNSUPPORTED);
}

TEST_F(JpegDecodeTest, TruncatedAndDamagedFilesNeverReadOutsideTheData) {
  Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(64, 48), k420);
  Bytes Tail;
  jpegfix::Split(Jpeg, &Tail);
  // Everything up to and including the scan header; cuts before this point lose header data, later
  // ones only coded data.
  size_t HeaderSize = Jpeg.size() - Tail.size();
  std::vector<uint32_t> Full;
  ASSERT_EQ(Logo(Jpeg, &Full), EFI_SUCCESS);
  // Every length is tried through the headers and the first 8 coded bytes, then every 37th to keep
  // the test short.
  for (size_t Keep = 1; Keep < Jpeg.size(); Keep += (Keep < HeaderSize + 8 ? 1 : 37)) {
    // An exact-size copy so that the sanitizer sees any read past the end.
    Bytes Cut(Jpeg.begin(), Jpeg.begin() + (long)Keep);
    std::vector<uint32_t> Pixels;
    EFI_STATUS Status = Logo(Cut, &Pixels);
    if (Keep < HeaderSize) {
      EXPECT_EQ(Status, EFI_UNSUPPORTED) << Keep;
    } else {
      // Missing coded data is no error: the logo is handed out with the rows that could be
      // decoded.
      ASSERT_EQ(Status, EFI_SUCCESS) << Keep;
      // Rows decoded before the cut are the full image's; the rest stays cleared.
      if (Keep > HeaderSize + (Jpeg.size() - HeaderSize) / 2) {
        // 64 * 16 * 4 bytes are the first of three rows of 16x16 units. With more than half of the
        // coded data present, that row must be complete.
        EXPECT_EQ(0, std::memcmp(Pixels.data(), Full.data(), 64 * 16 * 4)) << Keep;
      }
      if (Keep < Jpeg.size() - 40) {
        // With more than 40 bytes missing, the last unit is not reached, so the bottom right pixel
        // keeps its cleared value.
        EXPECT_EQ(Pixels.back(), 0u) << Keep;
      }
    }
  }
  // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
  std::mt19937 Random(1234);
  for (int Round = 0; Round < 300; Round++) {
    // Starts from the intact file in each round, so the 1 to 6 hits do not add up over the rounds.
    // The statuses are ignored because damage may or may not make a file unreadable.
    Bytes Damaged = Jpeg;
    int Hits = 1 + (int)(Random() % 6);
    for (int I = 0; I < Hits; I++) Damaged[Random() % Damaged.size()] = (uint8_t)Random();
    (void)Logo(Damaged);
    (void)CoreDecode(Damaged, JpegBuildLibrary);
  }
}

TEST(JpegTransformTest, TheInverseTransformOfADcTermIsFlatAndColoursConvert) {
  INT16 Row[8] = {1000, 0, 0, 0, 0, 0, 0, 0};
  JpegInverseDct(Row, 1);
  // A lone DC term is scaled by 1 / (2 * sqrt 2): 1000 gives 353.55, truncated to 353 in all eight
  // places.
  for (INT16 V : Row) EXPECT_EQ(V, 353);
  INT16 Wave[8] = {0, 1000, 0, 0, 0, 0, 0, 0};
  JpegInverseDct(Wave, 1);
  // The first cosine term gives 1000 * cos(pi / 16) / 2 = 490.39 at the left end, and the same
  // with opposite sign at the right end.
  EXPECT_EQ(Wave[0], 490);
  EXPECT_EQ(Wave[7], -490);
  // Chroma is passed centred on 0, so zero chroma gives grey with the luma value in all channels.
  EXPECT_EQ(JpegYCbCrToRgb(128, 0, 0), 0x808080u);
  // Green gains about 0.344 * 128 + 0.714 * 128 = 135, which is 0x87.
  EXPECT_EQ(JpegYCbCrToRgb(0, -128, -128), 0x008700u);  // red and blue clamp at 0
  // Luma above 255 clamps to white and must not spill into the neighbouring channel.
  EXPECT_EQ(JpegYCbCrToRgb(300, 0, 0), 0xFFFFFFu);
}

}  // namespace
