// Writes the seed inputs of every fuzz target, made by the project's own tools and
// fixtures: the demo board's package lists, forms and setup data section, volumes of the
// volume builder, pictures of the logo tool and the test encoders, and stores, snapshots,
// load options and configuration strings in the layouts the driver reads.
//
//   am4-fuzz-seeds OUTPUT_FOLDER     (one sub-folder per target; every seed ends in 0, the
//                                     "no allocation fails" choice of FuzzSupport.h)
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/NvarStore.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/HiiDatabase.h"
#include "setup_model/Defaults.h"
#include "tests/common/SetupSectionFixture.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TrueTypeSeed.h"
#include "tests/gui/core/JpegFixtures.h"
#include "tools/board/DemoBoard.h"
#include "tools/fvbuild/FvBuild.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/logo/LogoArt.h"
#include "tools/setupdata/SetupDataGen.h"

using fuzz::Bytes;
using fuzz::Put16;
using fuzz::Put32;
using fuzz::Utf16;

namespace {

// Root of the output tree. main sets it before the first seed function runs, since Seed builds its
// paths from it.
std::string gOut;

// Data is taken by value, so the appended 0 stays out of the caller's bytes and one picture can be
// passed to two targets. The file is opened truncating: a second seed with the same target and
// name replaces the first.
void Seed(const std::string &Target, const std::string &Name, Bytes Data) {
  std::filesystem::create_directories(gOut + "/" + Target);
  Data.push_back(0);
  std::ofstream Out(gOut + "/" + Target + "/" + Name, std::ios::binary);
  Out.write((const char *)Data.data(), (std::streamsize)Data.size());
}

// B and More must be different objects, because inserting a vector's own range into itself is
// undefined.
void Append(Bytes &B, const Bytes &More) { B.insert(B.end(), More.begin(), More.end()); }
// Copies the GUID as it lies in memory, so on a little-endian host its first three fields come out
// low byte first: TableGuid(1) starts 01 00 ED 5E.
void AppendGuid(Bytes &B, const EFI_GUID &G) {
  const UINT8 *P = (const UINT8 *)&G;
  B.insert(B.end(), P, P + 16);
}

// ---------------------------------------------------------------------------
// HII: the board's package lists, their form packages (IFR without the package header),
// the setup data section the generator makes of them, and the fixture's sample section.
void HiiSeeds() {
  std::vector<setupdata::PackageListInput> Inputs;
  for (const board::PlatformDriver &Driver : board::DemoBoardDrivers()) {
    Seed("hii_package_list", Driver.Name, Driver.PackageList);
    Inputs.push_back({Driver.Name, Driver.PackageList});
    EFI_GUID Guid;
    std::vector<hiibuild::PackageRef> Packages;
    std::string Error;
    // A list that cannot be split gives no form seeds, but it has already been written as a
    // package list seed and still takes part in the setup data section below.
    if (!hiibuild::SplitPackageList(Driver.PackageList.data(), Driver.PackageList.size(), &Guid, &Packages, &Error)) {
      continue;
    }
    for (const hiibuild::PackageRef &Package : Packages) {
      if (Package.Type != EFI_HII_PACKAGE_FORMS) continue;
      const UINT8 *Start = Driver.PackageList.data() + Package.Offset;
      // Package.Offset counts from the start of the list and Package.Length includes the 4 header
      // bytes, so a package of 100 bytes gives a seed body of 96.
      Seed("ifr", Driver.Name, Bytes(Start + 4, Start + Package.Length));
    }
  }
  setupdata::SetupDataModel Model;
  std::vector<std::string> Warnings;
  std::string Error;
  Bytes Section;
  // Serialize runs only on a model that Generate completed. A failure in either costs just the
  // board seed: the message is printed and the sample section is still written.
  if (setupdata::Generate(Inputs, setupdata::Options(), &Model, &Warnings, &Error) &&
      setupdata::Serialize(Model, &Section, &Error)) {
    Seed("setup_data", "board", Section);
  } else {
    std::fprintf(stderr, "setup data: %s\n", Error.c_str());
  }
  Seed("setup_data", "sample", setup_test::SectionWriter::Sample().Build());
}

// ---------------------------------------------------------------------------
// Firmware volumes of the volume builder: plain, LZMA-encapsulated and nested sections.
void VolumeSeeds() {
  const EFI_GUID A = {0xA0A0A0A0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const EFI_GUID B = {0xB0B0B0B0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const EFI_GUID Sub = {0x5CB1E0F0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  Bytes Payload;
  // The cast keeps the low byte, so the values climb to 252 at index 36 and go on with 3. As 7 is
  // odd, the 64 bytes all differ, which makes a shifted or cut copy visible.
  for (int I = 0; I < 64; I++) Payload.push_back((UINT8)(I * 7));
  Bytes Plain = fvbuild::MakeFfsSectionFile(
      A, EFI_FV_FILETYPE_FREEFORM,
      {fvbuild::MakeRawSection(Payload), fvbuild::MakeUiSection(u"Plain"),
       fvbuild::MakeFreeformSubtypeGuidSection(Sub, Payload)});
  Bytes Packed = fvbuild::MakeFfsSectionFile(
      B, EFI_FV_FILETYPE_FREEFORM,
      {fvbuild::MakeLzmaSection({fvbuild::MakeRawSection(Payload), fvbuild::MakeUiSection(u"Packed")})});
  // Two LZMA layers around one raw section, so a reader has to unpack the result of an unpacking
  // before it reaches the payload.
  Bytes Nested = fvbuild::MakeFfsSectionFile(
      Sub, EFI_FV_FILETYPE_FREEFORM,
      {fvbuild::MakeLzmaSection({fvbuild::MakeLzmaSection({fvbuild::MakeRawSection(Payload)})})});
  Bytes Raw = fvbuild::MakeFfsFile(A, EFI_FV_FILETYPE_RAW, Payload);
  fvbuild::VolumeOptions Small;
  Small.BlockSize = 0x200;
  Seed("fv", "plain", fvbuild::MakeVolume({Plain}, Small));
  Seed("fv", "lzma", fvbuild::MakeVolume({Packed, Nested}, Small));
  // Small is shared by the three volumes, so this must stay after the first two calls; only the
  // last volume is built without a name.
  Small.HasName = false;
  Seed("fv", "raw_unnamed", fvbuild::MakeVolume({Raw, Plain}, Small));
}

// ---------------------------------------------------------------------------
// Pictures.
Bytes Bmp(UINT16 Bits, INT32 Width, INT32 Height, bool TopDown) {
  // Depths up to 8 bits carry a full palette of 4-byte entries and rows are padded to 4 bytes. For
  // 1 bit and 13 by 5 pixels: 2 colours, a stride of (13 + 31) / 32 * 4 = 4, pixel data at 54 + 8
  // = 62 and a file of 82 bytes.
  UINT32 Colours = Bits <= 8 ? (1u << Bits) : 0;
  UINT32 Stride = ((UINT32)Width * Bits + 31) / 32 * 4;
  UINT32 Offset = 54 + Colours * 4;
  UINT32 FileSize = Offset + Stride * (UINT32)Height;
  Bytes B = {'B', 'M'};
  Put32(B, FileSize);
  Put32(B, 0);
  Put32(B, Offset);
  Put32(B, 40);
  Put32(B, (UINT32)Width);
  // A negative height marks rows stored from the top down. The size fields use the positive
  // Height, so callers pass it unsigned in spirit and choose the order with TopDown.
  Put32(B, (UINT32)(TopDown ? -Height : Height));
  Put16(B, 1);
  Put16(B, Bits);
  Put32(B, 0);
  Put32(B, Stride * (UINT32)Height);
  Put32(B, 2835);
  Put32(B, 2835);
  Put32(B, Colours);
  Put32(B, 0);
  // The mask keeps the fourth byte of each entry 0. It matters for high indexes: entry 255 gives
  // 0x10201FB, which is cut to 0x0201FB.
  for (UINT32 I = 0; I < Colours; I++) Put32(B, (I * 0x10305) & 0xFFFFFF);
  for (UINT32 I = 0; I < Stride * (UINT32)Height; I++) B.push_back((UINT8)(I * 13 + (I >> 3)));
  return B;
}

Bytes LogoBmp(UINT32 Width, UINT32 Height) {
  logo::Picture Full = logo::DrawBootLogo();
  logo::Picture Small;
  Small.Width = Width;
  Small.Height = Height;
  for (UINT32 Y = 0; Y < Height; Y++)
    for (UINT32 X = 0; X < Width; X++) Small.Pixels.push_back(Full.At(X * Full.Width / Width, Y * Full.Height / Height));
  return logo::EncodeBmp24(Small);
}

// Cairo may hand over the file in several pieces, so each call appends to the Bytes behind
// Closure; returning success lets the writing go on.
cairo_status_t PngWrite(void *Closure, const unsigned char *Data, unsigned int Length) {
  Bytes *Out = (Bytes *)Closure;
  Out->insert(Out->end(), Data, Data + Length);
  return CAIRO_STATUS_SUCCESS;
}

Bytes Png(int Width, int Height, cairo_format_t Format) {
  cairo_surface_t *Surface = cairo_image_surface_create(Format, Width, Height);
  cairo_t *Cr = cairo_create(Surface);
  cairo_set_source_rgba(Cr, 0.2, 0.5, 0.8, 0.7);
  // Leaves a border of untouched pixels beside the filled ones. Odd sizes also give partly covered
  // edges: for 5 by 9 the rectangle runs from 1 to 3.5 across and from 1 to 5.5 down.
  cairo_rectangle(Cr, 1, 1, Width / 2.0, Height / 2.0);
  cairo_fill(Cr);
  cairo_destroy(Cr);
  Bytes Out;
  cairo_surface_write_to_png_stream(Surface, PngWrite, &Out);
  cairo_surface_destroy(Surface);
  return Out;
}

void PictureSeeds() {
  const struct {
    const char *Name;
    UINT16 Bits;
    INT32 Width, Height;
    bool TopDown;
  } Bmps[] = {{"bmp1", 1, 13, 5, false}, {"bmp4", 4, 7, 6, false}, {"bmp8", 8, 9, 4, false},
              {"bmp24", 24, 6, 5, false}, {"bmp32", 32, 4, 4, false},
              {"bmp24_top_down", 24, 3, 3, true}};
  for (const auto &B : Bmps) {
    Seed("boot_bmp", B.Name, Bmp(B.Bits, B.Width, B.Height, B.TopDown));
    Seed("gui_bmp", B.Name, Bmp(B.Bits, B.Width, B.Height, B.TopDown));
  }
  Seed("boot_bmp", "logo", LogoBmp(40, 24));
  Seed("gui_bmp", "logo", LogoBmp(40, 24));

  // The sizes and options vary the block layout. With 2x2 sampling a coded unit covers 16 by 16
  // pixels, so the 37 by 29 picture needs 3 by 2 units and its right and bottom ones are only
  // partly used.
  const struct {
    const char *Name;
    UINT32 Width, Height;
    const char *Options;
  } Jpegs[] = {{"444", 16, 16, "-quality 80 -sample 1x1"},
               {"420", 24, 16, "-quality 60 -sample 2x2,1x1,1x1"},
               {"420_odd_restart", 37, 29, "-quality 50 -sample 2x2,1x1,1x1 -restart 1"},
               {"grey", 8, 8, "-grayscale"},
               {"optimized", 32, 8, "-optimize -quality 90"}};
  for (const auto &J : Jpegs) {
    Bytes Jpeg = jpegfix::Encode(jpegfix::MakePicture(J.Width, J.Height), J.Options);
    // Without this check an empty result would still become a seed, holding nothing but the
    // trailing 0.
    if (Jpeg.empty()) continue;
    Seed("jpeg_logo", J.Name, Jpeg);
    Seed("jpeg_gui", J.Name, Jpeg);
  }
  Seed("png", "argb", Png(8, 6, CAIRO_FORMAT_ARGB32));
  Seed("png", "rgb", Png(5, 9, CAIRO_FORMAT_RGB24));
  Seed("png", "grey", Png(12, 3, CAIRO_FORMAT_A8));
}

// ---------------------------------------------------------------------------
// Fonts: a small TrueType font of the seed builder.
void FontSeeds() {
  Seed("truetype", "squares", fuzz::MakeTrueTypeSeed(false));
  Seed("truetype", "squares_format12", fuzz::MakeTrueTypeSeed(true));
}

// ---------------------------------------------------------------------------
// NVRAM: default stores, the user-defaults snapshot.
EFI_GUID TableGuid(size_t Index) { return {0x5EED0000u + (UINT32)Index, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Builds a 10-byte header (signature, 16-bit size, 24-bit link, flags) followed by Head and Data.
// The size covers the whole record and is filled in last; it must fit 16 bits. A link of FF FF FF
// means no next record. The Var1 record has 10 + 16 + 5 + 1 = 32 bytes.
Bytes NvarRecord(UINT8 Flags, const Bytes &Head, const Bytes &Data) {
  Bytes R = {'N', 'V', 'A', 'R', 0, 0, 0xFF, 0xFF, 0xFF, Flags};
  Append(R, Head);
  Append(R, Data);
  R[4] = (UINT8)R.size();
  R[5] = (UINT8)(R.size() >> 8);
  return R;
}

void StoreSeeds() {
  // Named records with inline GUIDs, ASCII and UCS-2 names, a GUID-index record, a chain and
  // an erased record, then erased space and the GUID area.
  Bytes Store;
  for (size_t I = 1; I <= 4; I++) {
    Bytes Head;
    AppendGuid(Head, TableGuid(I));
    std::string Name = "Var" + std::to_string(I);
    Head.insert(Head.end(), Name.begin(), Name.end());
    Head.push_back(0);
    Append(Store, NvarRecord(NVAR_FLAG_VALID | NVAR_FLAG_GUID | NVAR_FLAG_ASCII_NAME, Head, Bytes(I, (UINT8)(0xA0 + I))));
  }
  // The four records above take 32, 33, 34 and 35 bytes, so the chain starts at offset 134. Its
  // first record has 10 + 11 + 40 = 61 bytes, which puts the next one at 195.
  size_t ChainStart = Store.size();
  {
    Bytes Head = {0};  // GUID index 0
    Append(Head, Utf16(u"Var8"));
    Append(Store, NvarRecord(NVAR_FLAG_VALID, Head, Bytes(40, 0x88)));
  }
  size_t Link = Store.size();
  // The chain's second record carries data only, with no GUID or name of its own; it belongs to
  // Var8 just through the link set below.
  Append(Store, NvarRecord(NVAR_FLAG_VALID | NVAR_FLAG_DATA_ONLY, {}, Bytes(40, 0x99)));
  size_t Delta = Link - ChainStart;
  // The link is relative to the start of the linking record, low byte first: 195 - 134 = 61,
  // stored as 3D 00 00. It can be written only now, when the position of the second record is
  // known.
  Store[ChainStart + 6] = (UINT8)Delta;
  Store[ChainStart + 7] = (UINT8)(Delta >> 8);
  Store[ChainStart + 8] = (UINT8)(Delta >> 16);
  {
    Bytes Head;
    AppendGuid(Head, TableGuid(5));
    for (char C : std::string("Var5")) Head.push_back((UINT8)C);
    Head.push_back(0);
    Bytes Data(81, 0x55);
    Append(Data, {NVAR_EXT_FLAG_CHECKSUM, 0, 4, 0});  // extended header: flag, checksum, size
    Bytes R = NvarRecord(NVAR_FLAG_VALID | NVAR_FLAG_GUID | NVAR_FLAG_ASCII_NAME | NVAR_FLAG_EXT_HEADER, Head, Data);
    UINT8 Sum = 0;
    for (UINT8 Byte : R) Sum = (UINT8)(Sum + Byte);
    // The checksum is the second of the last four bytes, hence size - 3. It was 0 while summing,
    // so afterwards the record's bytes add up to 0 modulo 256. A later change to a byte of R would
    // break that.
    R[R.size() - 3] = (UINT8)(0x100 - Sum);
    Append(Store, R);
  }
  // Copied before the erased space and the GUID area are added, so this second store holds the
  // records alone.
  Bytes Erased = Store;
  Store.insert(Store.end(), 32, 0xFF);
  Bytes GuidArea;
  AppendGuid(GuidArea, TableGuid(8));
  // The GUID goes in before the last 16 erased bytes, which the resize then drops. What remains is
  // 16 bytes of 0xFF and the GUID as the store's final 16 bytes, where index 0 of the Var8 record
  // finds it.
  Store.insert(Store.end() - 16, GuidArea.begin(), GuidArea.end());
  Store.resize(Store.size() - 16);
  Seed("nvar_defaults", "store", Store);
  // Offset 9 is the flags byte of the first record's header; its size stays intact, so a walk can
  // still step over the record.
  Erased[9] &= (UINT8)~NVAR_FLAG_VALID;  // the first record erased
  Erased.insert(Erased.end(), 16, 0xFF);
  Seed("nvar_defaults", "erased_first", Erased);

  // A snapshot of the defaults table's variables (FuzzSupport's table: sizes i % 5, 81, 40).
  Bytes Snapshot;
  UINT32 Records = 0;
  // Room for the record count, which is written over these 4 bytes once the loop has finished.
  Put32(Snapshot, 0);
  for (size_t I = 0; I < 12; I++) {
    // Indexes 0 and 10 come out with size 0 and are skipped, while 5 is kept as a record without
    // data. That leaves 10 records: 1 to 9 and 11.
    UINT16 Size = I == 5 ? 0 : I == 8 ? 40 : (UINT16)(I % 5);
    if (Size == 0 && I != 5) continue;
    Put32(Snapshot, (UINT32)I);
    Put16(Snapshot, Size);
    AppendGuid(Snapshot, TableGuid(I));
    Bytes Name = Utf16(u"Var" + std::u16string(1, (char16_t)(u'0' + I % 10)));
    if (I >= 10) Name = Utf16(u"Var1" + std::u16string(1, (char16_t)(u'0' + I - 10)));
    // Names fill a field of fixed size, padded with zeros, so the data begins at the same offset
    // in each record.
    Name.resize(SNAPSHOT_NAME_SIZE, 0);
    Append(Snapshot, Name);
    Snapshot.insert(Snapshot.end(), Size, (UINT8)(0xC0 + I));
    Records++;
  }
  std::memcpy(Snapshot.data(), &Records, 4);
  Seed("user_defaults", "snapshot", Snapshot);
}

// ---------------------------------------------------------------------------
// Device paths and load options.
Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Data) {
  // The length field counts its own 4-byte header: the 6 data bytes of the SATA node give a length
  // of 10.
  Bytes N = {Type, SubType};
  Put16(N, (UINT16)(4 + Data.size()));
  Append(N, Data);
  return N;
}
Bytes End() { return {0x7F, 0xFF, 4, 0}; }

// Returns the path without an end node; callers must append End() before they use it as a complete
// path.
Bytes DrivePath() {
  Bytes P;
  Bytes Acpi;
  Put32(Acpi, 0x0A0341D0);
  Put32(Acpi, 0);
  Append(P, Node(2, 1, Acpi));
  Append(P, Node(1, 1, {2, 0x1F}));               // PCI function 2, device 0x1F
  Append(P, Node(3, 0x12, {0, 0, 0xFF, 0xFF, 0, 0}));  // SATA
  // Hard drive node data: partition number, 8-byte start, 8-byte size, 16-byte signature, format
  // and signature type, 38 bytes in all. The writes to Hd[4] and Hd[12] set the low bytes of start
  // and size, and need the insert before them.
  Bytes Hd;
  Put32(Hd, 1);
  Hd.insert(Hd.end(), 8, 0);
  Hd[4] = 0x22;
  Hd.insert(Hd.end(), 8, 0);
  Hd[12] = 0x10;
  Put32(Hd, 0x8C3A29F1);
  Hd.insert(Hd.end(), 12, 0);
  Hd.push_back(1);
  Hd.push_back(1);
  Append(P, Node(4, 1, Hd));
  Append(P, Node(4, 4, Utf16(u"\\EFI\\BOOT\\BOOTX64.EFI")));
  return P;
}

// The path's byte count, end node included, comes before the description and must fit 16 bits.
// Optional has no length of its own: it is whatever follows the path.
Bytes LoadOption(UINT32 Attributes, const std::u16string &Description, const Bytes &PathWithEnd, const Bytes &Optional) {
  Bytes B;
  Put32(B, Attributes);
  Put16(B, (UINT16)PathWithEnd.size());
  Append(B, Utf16(Description));
  Append(B, PathWithEnd);
  Append(B, Optional);
  return B;
}

// Frames one variable as kind, number, 16-bit length and value, so several can follow each other
// in a single input. A value must stay below 64 KiB.
void Variable(Bytes &Input, UINT8 Kind, UINT8 Number, const Bytes &Value) {
  Input.push_back(Kind);
  Input.push_back(Number);
  Put16(Input, (UINT16)Value.size());
  Append(Input, Value);
}

void PathSeeds() {
  Bytes Drive = DrivePath();
  Append(Drive, End());
  Seed("device_path_text", "drive", Drive);
  Bytes Usb = Node(1, 1, {0, 0x14});
  Append(Usb, Node(3, 5, {3, 0}));
  Append(Usb, Node(3, 5, {1, 0}));
  Append(Usb, {0x7F, 0x01, 4, 0});  // end of instance
  Append(Usb, Node(0x7F, 0xFF, {}));
  Seed("device_path_text", "usb_two_instances", Usb);
  Bytes Vendor = Node(1, 4, Bytes(20, 0x42));
  Append(Vendor, Node(3, 11, {0, 0x11, 0x22, 0x33, 0x44, 0x55}));  // MAC
  Append(Vendor, Node(5, 1, {5, 0, 0, 0}));                        // BBS
  Append(Vendor, End());
  Seed("device_path_text", "vendor_mac_bbs", Vendor);

  Bytes Path = DrivePath();
  Append(Path, End());
  Bytes Boot = LoadOption(1, u"Windows Boot Manager", Path, {'W', 'I', 'N', 'D'});
  Bytes Input;
  Variable(Input, 0, 1, Boot);
  Variable(Input, 0, 2, LoadOption(9, u"Hidden", Path, {}));
  Bytes Order;
  Put16(Order, 2);
  Put16(Order, 1);
  Variable(Input, 3, 0, Order);
  // The checksum covers the complete option, optional data included. The key stores it next to
  // option number 1, so Boot must be the very bytes written as variable 1 above.
  UINT32 Crc = setupdata::Crc32(Boot.data(), Boot.size());
  Bytes Key = {0x01, 0, 0, 0x40};
  Put32(Key, Crc);
  Put16(Key, 1);
  Append(Key, {0x0C, 0, 0, 0});
  Variable(Input, 2, 1, Key);
  Seed("load_option", "boot_key", Input);
  Bytes Drivers;
  Bytes Bbs = Node(5, 1, {2, 0, 0, 0, 'H', 'D', 0});
  Append(Bbs, End());
  Variable(Drivers, 1, 0x10, LoadOption(1, u"Storage driver", Path, {}));
  Variable(Drivers, 0, 3, LoadOption(1, u"Legacy HDD", Bbs, {}));
  Variable(Drivers, 4, 0, {0x10, 0});
  Seed("load_option", "driver_legacy", Drivers);
}

// ---------------------------------------------------------------------------
// Configuration strings: {path, width byte, text}.
void ConfigSeeds() {
  // The GUID field spells the bytes of TableGuid(1) in memory order, and PATH those of the End()
  // node. Offsets and widths in these strings are hexadecimal: OFFSET=10 is byte 16.
  const std::u16string Hdr = u"GUID=0100ed5e341278560102030405060708&NAME=0056006100720031&PATH=7fff0400";
  const struct {
    const char *Name;
    UINT8 Mode, Width;
    std::u16string Text;
  } Seeds[] = {
      {"driver_answer", 0, 4, Hdr + u"&OFFSET=0&WIDTH=4&VALUE=12345678"},
      {"driver_name_value", 0, 12, u"0011002200330044"},
      {"to_block", 1, 16, Hdr + u"&OFFSET=2&WIDTH=3&VALUE=abcdef&OFFSET=a&WIDTH=1&VALUE=7"},
      {"from_block", 2, 32, Hdr + u"&OFFSET=0&WIDTH=8&OFFSET=10&WIDTH=4"},
      {"extract", 3, 0, Hdr + u"&OFFSET=0&WIDTH=10"},
      {"extract_whole", 3, 0, Hdr},
      {"route", 4, 0, Hdr + u"&OFFSET=4&WIDTH=2&VALUE=beef"},
  };
  for (const auto &S : Seeds) {
    Bytes B = {S.Mode, S.Width};
    // The text is left unterminated, so its length follows from the size of the body after the two
    // leading bytes.
    Append(B, Utf16(S.Text, false));
    Seed("config_strings", S.Name, B);
  }
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", Argv[0]);
    return 2;
  }
  gOut = Argv[1];
  std::filesystem::create_directories(gOut);
  // The seed functions share only gOut and do not depend on each other's order. A seed skipped
  // inside one of them does not change the exit code.
  HiiSeeds();
  VolumeSeeds();
  PictureSeeds();
  FontSeeds();
  StoreSeeds();
  PathSeeds();
  ConfigSeeds();
  return 0;
}
