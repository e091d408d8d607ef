// Malformed package lists are refused whole: nothing registered, nothing notified, nothing
// read outside the list (each fixture lives in a buffer of exactly its size, so the
// sanitizer build catches an over-read).
#include <cctype>

#include "tests/emu/hii_fixtures.h"

namespace hiitest {
namespace {

// Feeds malformed package lists to the HII database and checks that they are refused. Fixtures
// builds the named cases, mostly by damaging one field of a good list or by wrapping broken string
// blocks in an otherwise sound package. The parameterized test runs each case through
// ValidatePackageList and then, where the header allows it, through NewPackageList and
// UpdatePackageList with notifications being watched. The tests at the end cover a header that
// claims more than its buffer, and form packages whose opcode stream is broken but which are still
// stored unchanged.
Bytes GoodStrings() { return StringPackage("en-US", {{1, u"English"}, {2, u"Main"}}); }
Bytes GoodForms() { return FormPackage(G(9), {VarStore(G(10), 1, 4, "Setup")}); }

// Sets the list header's length to the buffer's size.
Bytes Fix(Bytes L) {
  // The length sits at offset 16, right after the GUID, so the buffer needs at least 20 bytes.
  // Fixing it up makes a case fail for its own defect and not for a header that disagrees with the
  // buffer.
  UINT32 Length = (UINT32)L.size();
  std::memcpy(L.data() + 16, &Length, 4);
  return L;
}

Bytes WithoutEnd(const std::vector<Bytes> &Packages) {
  Bytes L = List(G(1), Packages);
  // The END package is a bare 4-byte header at the very end of the list.
  L.resize(L.size() - 4);
  return Fix(L);
}

// No SIBT_END is added, so each caller's bytes are the complete block stream.
Bytes StringBlocks(const Bytes &Blocks) { return List(G(1), {StringPackageRaw("en-US", Blocks)}); }


struct Hostile {
  const char *Name;
  Bytes List;
};

std::vector<Hostile> Fixtures() {
  std::vector<Hostile> F;
  {
    Bytes L = List(G(1), {GoodForms()});
    // Six bytes are the 4 of END and the last 2 of the form package, whose own length now reaches
    // 2 bytes past the list.
    L.resize(L.size() - 6);  // cut inside the form package, header length kept at the cut
    F.push_back({"list cut inside a package", Fix(L)});
  }
  {
    Bytes L = List(G(1), {GoodForms()});
    // The first package starts at offset 20, with a 24-bit length in bytes 20 to 22 and the type
    // in byte 23. The result here is 0x0FF0, or 4080 bytes.
    L[20] = 0xF0;  // form package length far past the list
    L[21] = 0x0F;
    F.push_back({"package length past the list", L});
  }
  {
    Bytes L = List(G(1), {GoodForms()});
    // A walk that advances by the package length would never get past this one.
    L[20] = L[21] = L[22] = 0;  // zero-length package
    F.push_back({"zero-length package", L});
  }
  {
    Bytes L = List(G(1), {GoodForms()});
    // The length counts the 4-byte header, so 3 is one below the minimum.
    L[20] = 3;
    L[21] = L[22] = 0;
    F.push_back({"package shorter than its header", L});
  }
  F.push_back({"missing END package", WithoutEnd({GoodForms(), GoodStrings()})});
  {
    Bytes L = List(G(1), {GoodForms()});
    Bytes Extra = GoodStrings();
    L.insert(L.end(), Extra.begin(), Extra.end());  // a package after END
    F.push_back({"END package not last", Fix(L)});
  }
  F.push_back({"unknown package type", List(G(1), {Package(0x30, {1, 2, 3})})});
  // Fix is not used here, as it would write at offset 16 of a 12-byte buffer.
  F.push_back({"list shorter than its header", Bytes(12, 0)});
  // The header fills all 20 bytes, which leaves no room for the 4 bytes of END.
  F.push_back({"list length too small for END", Fix(Bytes(20, 0))});
  {
    Bytes S = GoodStrings();
    // Offset 4 is the low byte of HdrSize, which goes from 52 to 255 in a package of 81 bytes.
    S[4] = 0xFF;  // HdrSize past the package
    F.push_back({"string header size past the package", List(G(1), {S})});
  }
  {
    Bytes S = GoodStrings();
    S[8] = 0xFF;  // StringInfoOffset past the package
    S[9] = 0xFF;
    F.push_back({"string blocks start past the package", List(G(1), {S})});
  }
  {
    Bytes Body;
    // The language starts at offset 46, so a header of 47 bytes holds only the 'e'.
    Put32(&Body, 47);  // HdrSize ends before the language's terminator
    Put32(&Body, 47);
    // Sixteen words of window data and the language name id, all zero.
    for (int I = 0; I < 17; I++) Put16(&Body, 0);
    Body.insert(Body.end(), {'e', 'n', 0, EFI_HII_SIBT_END});
    F.push_back({"string language unterminated", List(G(1), {Package(EFI_HII_PACKAGE_STRINGS, Body)})});
  }
  F.push_back({"UCS-2 string runs past its package", StringBlocks({EFI_HII_SIBT_STRING_UCS2, 'A', 0, 'B', 0})});
  F.push_back({"SCSU string runs past its package", StringBlocks({EFI_HII_SIBT_STRING_SCSU, 'A', 'B'})});
  // The count says three strings, but the bytes hold just "A" and its terminator.
  F.push_back({"strings block count past its package", StringBlocks({EFI_HII_SIBT_STRINGS_UCS2, 3, 0, 'A', 0, 0, 0})});
  F.push_back({"string blocks without SIBT_END", StringBlocks({EFI_HII_SIBT_STRING_UCS2, 'A', 0, 0, 0})});
  F.push_back({"truncated SIBT_SKIP2", StringBlocks({EFI_HII_SIBT_SKIP2, 1})});
  // The 16-bit length reads 0x0040, so the block claims 64 bytes where 5 are present.
  F.push_back({"extension block length past its package", StringBlocks({EFI_HII_SIBT_EXT2, 0x77, 0x40, 0, 0})});
  // This block's header takes 3 bytes (type, second type, length), yet the length says 1.
  F.push_back({"extension block shorter than its header", StringBlocks({EFI_HII_SIBT_EXT1, 0x77, 1, 0})});
  F.push_back({"duplicate of an undefined string", StringBlocks({EFI_HII_SIBT_DUPLICATE, 5, 0, 0})});
  F.push_back({"unknown string block type", StringBlocks({0x50, 0})});
  // Ids start at 1, so skipping 0xFFFF of them puts the next string at 0x10000, which no longer
  // fits a 16-bit id.
  F.push_back({"string ids past 0xFFFF",
               StringBlocks({EFI_HII_SIBT_SKIP2, 0xFF, 0xFF, EFI_HII_SIBT_STRING_UCS2, 'A', 0, 0, 0, 0})});
  {
    Bytes Body;
    Put16(&Body, 2);  // two narrow glyphs, room for one
    Put16(&Body, 0);
    Body.resize(Body.size() + sizeof(EFI_NARROW_GLYPH));
    F.push_back({"simple font glyphs past the package", List(G(1), {Package(EFI_HII_PACKAGE_SIMPLE_FONTS, Body)})});
  }
  // The one node is 8 bytes long and uses up the package, so no end node follows.
  F.push_back({"device path without an end node",
               List(G(1), {Package(EFI_HII_PACKAGE_DEVICE_PATH, {1, 4, 8, 0, 1, 2, 3, 4})})});
  // An end node does follow, but a node of length 0 gives no way to step forward to it.
  F.push_back({"device path node of length 0",
               List(G(1), {Package(EFI_HII_PACKAGE_DEVICE_PATH, {1, 4, 0, 0, 0x7F, 0xFF, 4, 0})})});
  F.push_back({"GUID package shorter than its GUID", List(G(1), {Package(EFI_HII_PACKAGE_TYPE_GUID, {1, 2, 3})})});
  // The two names differ only in case, which still makes them the same language.
  F.push_back({"two string packages of one language",
               List(G(1), {StringPackage("en-US", {{1, u"a"}}), StringPackage("EN-us", {{1, u"b"}})})});
  return F;
}

// The parameter is an index into Fixtures(), which is built again wherever a case is needed.
class HiiHostileTest : public HiiTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(HiiHostileTest, AMalformedListIsRefusedWithNothingRegisteredOrNotified) {
  Hostile H = Fixtures()[GetParam()];
  SCOPED_TRACE(H.Name);
  std::string Why;
  // The validator is told the buffer's size, whereas the protocol calls get only a pointer and
  // have to rely on the length in the header.
  EXPECT_EQ(emu::HiiServices::ValidatePackageList(H.List.data(), H.List.size(), &Why), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(Why.empty());

  // Through the protocol only lists whose header stays inside the buffer can be given.
  Watch(EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  // The size is tested first because bytes 16 to 19 are read next. Of the fixtures, only the
  // 12-byte list fails this condition and skips the protocol calls.
  if (H.List.size() >= 20 && hiitest::Bytes(H.List.begin() + 16, H.List.begin() + 20) != Bytes{0, 0, 0, 0} &&
      (H.List[16] | (H.List[17] << 8) | (H.List[18] << 16) | ((UINT32)H.List[19] << 24)) <= H.List.size()) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(NewList(H.List, nullptr, &Handle), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Handle, nullptr);
    EXPECT_TRUE(Hii.PackageListHandles().empty());

    // An update with it leaves the registered list as it was.
    Bytes Good = List(G(2), {GoodForms(), GoodStrings()});
    ASSERT_EQ(NewList(Good, nullptr, &Handle), EFI_SUCCESS);
    // Discards what registering the good list recorded, so that the final check on Seen is not
    // tripped by it.
    Seen.clear();
    EXPECT_EQ(Db()->UpdatePackageList(Db(), Handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(H.List.data())),
              EFI_INVALID_PARAMETER);
    // Compares the whole exported list byte for byte, so a partly applied update would show.
    EXPECT_EQ(Export(Handle), Good);
  }
  EXPECT_TRUE(Seen.empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HiiHostileTest, ::testing::Range<size_t>(0, Fixtures().size()),
                         [](const ::testing::TestParamInfo<size_t> &Info) {
                           // Test names may hold only letters, digits and underscores, so "UCS-2
                           // string" becomes "UCS_2_string". The names have to stay distinct after
                           // this replacement.
                           std::string Name = Fixtures()[Info.param].Name;
                           for (char &C : Name) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (!isalnum((unsigned char)C)) C = '_';
                           }
                           return Name;
                         });

TEST(HiiValidation, AListWhoseHeaderClaimsMoreThanTheBufferIsRefused) {
  Bytes L = List(G(1), {GoodForms()});
  // Shows that the list is good as it stands, so the refusal on the next line comes only from the
  // missing byte.
  EXPECT_EQ(emu::HiiServices::ValidatePackageList(L.data(), L.size(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(emu::HiiServices::ValidatePackageList(L.data(), L.size() - 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(emu::HiiServices::ValidatePackageList(nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
}

// The reference firmware's database stores a form package without walking its IFR; so does
// the emulated one, and the form parser is what refuses a malformed stream.
TEST_F(HiiTest, AFormPackageWithAMalformedIfrStreamIsKeptAsTheFirmwareKeepsIt) {
  // The second byte of an opcode holds its length in the low 7 bits and the scope flag in bit 7:
  // 0x80 is length 0 with a scope, 0x86 is length 6 with one.
  const std::vector<std::pair<const char *, Bytes>> Streams = {
      {"opcode of length 0", {EFI_IFR_FORM_SET_OP, 0x80, 0x29, 0x02}},
      {"opcode of length 1", {EFI_IFR_SUBTITLE_OP, 0x01}},
      {"opcode past its package", {EFI_IFR_SUBTITLE_OP, 0x20, 0, 0}},
      {"opcode header cut", {EFI_IFR_FORM_SET_OP}},
      {"scope left open", {EFI_IFR_FORM_OP, 0x86, 1, 0, 2, 0}},
      {"END without a scope", {EFI_IFR_END_OP, 0x02}},
  };
  // Each list gets its own GUID, because the earlier ones stay registered while the loop runs.
  UINT8 Guid = 10;
  for (const auto &Stream : Streams) {
    SCOPED_TRACE(Stream.first);
    Bytes L = List(G(Guid++), {Package(EFI_HII_PACKAGE_FORMS, Stream.second)});
    EFI_HII_HANDLE Handle = nullptr;
    ASSERT_EQ(NewList(L, nullptr, &Handle), EFI_SUCCESS);
    EXPECT_EQ(Export(Handle), L);
  }
}

}  // namespace
}  // namespace hiitest
