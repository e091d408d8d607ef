// The defaults caches (stored values, question defaults, NVAR default stores, order defaults),
// the legacy order merge and the user-defaults snapshot, over a small variable table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/NvarStore.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/LegacyBios.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/setup_model/VarCacheTestSupport.h"

namespace {

using Bytes = std::vector<UINT8>;
using varcache_test::DefaultVariable;
using varcache_test::VariableDef;

// An NVAR image: named records with inline GUIDs and ASCII names, data-only links, erased
// records, then erased bytes and the GUID area.
class NvarImage {
 public:
  // A named record is 10 header bytes, the 16 GUID bytes, the name at one byte per character, a
  // zero and then the data. The GUID and ASCII-name flags are added to whatever the caller passes,
  // so Flags of 0 gives a well-formed record that just lacks the valid flag. The returned offset
  // is what Link needs.
  size_t Add(const std::u16string &Name, const EFI_GUID &Guid, const Bytes &Data, UINT8 Flags = NVAR_FLAG_VALID) {
    Bytes R(10, 0);
    const UINT8 *G = reinterpret_cast<const UINT8 *>(&Guid);
    R.insert(R.end(), G, G + 16);
    for (char16_t C : Name) R.push_back((UINT8)C);
    R.push_back(0);
    return Put(R, Data, (UINT8)(Flags | NVAR_FLAG_GUID | NVAR_FLAG_ASCII_NAME));
  }
  // A newer link of the chain whose last link starts at Previous.
  size_t Link(size_t Previous, const Bytes &Data) {
    // A link carries no GUID and no name: its data starts right after the 10 header bytes, and it
    // belongs to a variable only through the chain that leads to it.
    size_t Offset = Put(Bytes(10, 0), Data, NVAR_FLAG_VALID | NVAR_FLAG_DATA_ONLY);
    size_t Delta = Offset - Previous;
    // The distance is counted from the start of the previous record, not from the start of the
    // image, and goes low byte first into bytes 6 to 8. A delta of 0x130 becomes 30 01 00. This
    // overwrites the end-of-chain mark that Put left there, so Previous has to be the current last
    // link.
    Image_[Previous + 6] = (UINT8)Delta;
    Image_[Previous + 7] = (UINT8)(Delta >> 8);
    Image_[Previous + 8] = (UINT8)(Delta >> 16);
    return Offset;
  }
  Bytes Finish() const {
    Bytes Out = Image_;
    Out.insert(Out.end(), 32, 0xFF);  // erased space, then the GUID area
    return Out;
  }

 private:
  // R arrives with the 10 header bytes reserved and, for named records, the GUID and name behind
  // them. The header can be filled only after the data is appended, because the size field covers
  // the whole record. With a 4-character name and 2 data bytes it is 10 + 16 + 4 + 1 + 2 = 33.
  size_t Put(Bytes R, const Bytes &Data, UINT8 Flags) {
    size_t Offset = Image_.size();
    R.insert(R.end(), Data.begin(), Data.end());
    std::memcpy(R.data(), "NVAR", 4);
    R[4] = (UINT8)R.size();
    R[5] = (UINT8)(R.size() >> 8);
    // Three 0xFF bytes mean that no newer link follows; Link replaces them when it extends the
    // chain.
    R[6] = R[7] = R[8] = 0xFF;
    R[9] = Flags;
    Image_.insert(Image_.end(), R.begin(), R.end());
    return Offset;
  }
  Bytes Image_;
};

// A question control of the test pages: a CHECKBOX storing at Offset of Variable.
struct QuestionDef {
  // Std alone sets the width of both defaults in the control, so Mfg and Std have to be of equal
  // length. The questions in these tests use one byte each.
  UINT32 Variable;
  UINT16 Offset;
  Bytes Mfg;
  Bytes Std;
};

// Fixture with a variable table built from Defs and helpers that fill NVRAM, a default store and
// one setup page. Tests change Defs first, call Rebuild, and then build the caches.
class DefaultsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    // With a table size of 4, a variable that was never stored shows up in the defaults as four
    // zero bytes. Tests set the size to 0 where no such block should exist.
    for (size_t I = 0; I < 31; I++) {
      Defs.push_back(DefaultVariable(I));
      Defs[I].Flags = SETUP_VARIABLE_EFI;
      Defs[I].Size = 4;
    }
    Rebuild();
  }
  void TearDown() override {
    ResetDriverGlobals();
    // These globals point into the fixture's own vectors, so they are cleared before the vectors
    // go away.
    PageTable = nullptr;
    SetupDataBase = nullptr;
    ControlBlob = nullptr;
    PlatformTest::TearDown();
  }

  // Run this after changing Defs: the driver reads VariableTable, not Defs, and the pointer is
  // taken again from the newly built image.
  void Rebuild() {
    Image.Build(Defs);
    VariableTable = Image.Table();
  }
  CHAR16 *Name(size_t Index) { return const_cast<CHAR16 *>(Defs[Index].Name.c_str()); }
  void PutNvram(size_t Index, const Bytes &Data) {
    // Attributes 7 are non-volatile, boot-service and runtime access together. A failing ASSERT
    // here leaves only this helper; the calling test goes on.
    ASSERT_EQ(RT()->SetVariable(Name(Index), &Defs[Index].Guid, 7, Data.size(), const_cast<UINT8 *>(Data.data())),
              EFI_SUCCESS);
  }
  void PutVariable(const char16_t *VarName, const EFI_GUID &Guid, const Bytes &Data) {
    EFI_GUID G = Guid;
    ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(VarName), &G, 7, Data.size(), const_cast<UINT8 *>(Data.data())),
              EFI_SUCCESS);
  }
  Bytes Nvram(size_t Index) {
    UINT8 Buffer[4096];
    UINTN Size = sizeof(Buffer);
    // Any failure gives an empty result, including a variable larger than the 4096-byte buffer, so
    // a missing variable and an oversized one look the same to the caller.
    if (RT()->GetVariable(Name(Index), &Defs[Index].Guid, nullptr, &Size, Buffer) != EFI_SUCCESS) return {};
    return Bytes(Buffer, Buffer + Size);
  }
  static Bytes Entry(VarCacheEntry *Array, size_t Index) {
    // A missing cache, an entry without data and an entry of size 0 all come back empty. Tests
    // that must tell them apart check the array pointer itself. The bytes are copied, so a result
    // stays usable after the cache changes.
    if (Array == nullptr || Array[Index].Data == nullptr) return {};
    const UINT8 *Data = static_cast<const UINT8 *>(Array[Index].Data);
    return Bytes(Data, Data + Array[Index].Size);
  }
  void StoreImage(const char16_t *StoreName, const NvarImage &Store) {
    PutVariable(StoreName, gDefaultsStoreGuid, Store.Finish());
  }

  // One page of the given questions.
  void UsePage(const std::vector<QuestionDef> &Questions) {
    // The vectors get their final size before any address is taken, since the controls and the
    // globals keep raw pointers into them. Calling UsePage again replaces the earlier page.
    Ifr.assign(Questions.size(), Bytes(15, 0));
    // Each control gets 16 words, or 128 bytes, so question 2 starts at byte 256. The additional
    // word keeps the vector non-empty for a page without questions. Using UINT64 elements aligns
    // the structures laid over the memory.
    Blob.assign(Questions.size() * 16 + 1, 0);
    // The offset table and the page with its control offsets share these 128 bytes, which limits
    // how many questions a page can take.
    Pages.assign(16, 0);
    UINT8 *PageBase = reinterpret_cast<UINT8 *>(Pages.data());
    OffsetTable *Table = reinterpret_cast<OffsetTable *>(PageBase);
    Table->Count = 1;
    // Page offsets count from SetupDataBase, so the page starts 8 bytes in, behind the table.
    Table->Offset[0] = 8;
    SetupPage *Page = reinterpret_cast<SetupPage *>(PageBase + 8);
    Page->HiiHandle = 1;
    Page->ControlCount = (UINT32)Questions.size();
    for (size_t I = 0; I < Questions.size(); I++) {
      const QuestionDef &Q = Questions[I];
      Ifr[I][0] = EFI_IFR_CHECKBOX_OP;
      Ifr[I][1] = 15;
      // Bytes 10 and 11 of a question opcode hold the offset of its value in the variable, low
      // byte first. Offset 80 is stored as 50 00.
      Ifr[I][10] = (UINT8)Q.Offset;
      Ifr[I][11] = (UINT8)(Q.Offset >> 8);
      Page->ControlOffsets[I] = (UINT32)(I * 128);
      SetupControl *Control = reinterpret_cast<SetupControl *>(reinterpret_cast<UINT8 *>(Blob.data()) + I * 128);
      Control->HiiHandle = 1;
      Control->VariableIndex = Q.Variable;
      Control->Type = ControlTypeCheckbox;
      // The control refers to its opcode by address, held as a 64-bit integer, so Ifr must outlive
      // the use of the page.
      Control->Opcode = (UINT64)(UINTN)Ifr[I].data();
      Control->DefaultWidth = Control->DefaultWidth2 = (UINT16)Q.Std.size();
      std::memcpy(ControlMfgDefault(Control), Q.Mfg.data(), Q.Mfg.size());
      std::memcpy(ControlStdDefault(Control), Q.Std.data(), Q.Std.size());
    }
    SetupDataBase = PageBase;
    PageTable = Table;
    ControlBlob = reinterpret_cast<UINT8 *>(Blob.data());
  }

  std::vector<VariableDef> Defs;
  varcache_test::TableImage Image;
  // Memory behind the page globals: the question opcodes, the control structures, and the offset
  // table with its page.
  std::vector<Bytes> Ifr;
  std::vector<UINT64> Blob;
  std::vector<UINT64> Pages;
};

// Three layers are applied in turn. For variable 20 the stored 1, 2, 3, 4 becomes 1, AA, 3, 4
// through the question at offset 1, and the two-byte store record then covers the start, giving 9,
// 9, 3, 4. No manufacturing store exists here, so that side stops after the second layer.
TEST_F(DefaultsTest, DefaultsAreStoredValuesOverlaidByQuestionDefaultsThenByTheStore) {
  PutNvram(20, {1, 2, 3, 4});
  PutNvram(21, {5, 6, 7, 8});
  PutNvram(7, {1, 0, 2, 0});
  UsePage({{20, 1, {0xBB}, {0xAA}},
           {21, 3, {0xBD}, {0xAD}},
           {7, 0, {0x77}, {0x66}},    // the boot order takes no question default
           {1, 0, {0x71}, {0x61}}});  // nor the platform language
  // With size 0 and nothing stored, variable 1 has no block a question default could be written
  // into, and its entry has to stay empty.
  Defs[1].Size = 0;
  Rebuild();

  NvarImage Std;
  Std.Add(Defs[20].Name, Defs[20].Guid, {9, 9});                           // shorter: over the start
  size_t Old = Std.Add(Defs[22].Name, Defs[22].Guid, {1, 1, 1, 1, 1, 1});  // longer: replaces, then a newer link
  Std.Link(Old, {2, 2, 2, 2, 2, 2});
  // Variables 25 and 26 are not in NVRAM, so a record wrongly taken from the store would show as
  // EE or DD in place of the zero block.
  Std.Add(Defs[25].Name, Defs[25].Guid, {0xEE, 0xEE, 0xEE, 0xEE}, NVAR_FLAGS_ERASED);
  Std.Add(Defs[26].Name, Defs[26].Guid, {0xDD, 0xDD, 0xDD, 0xDD}, 0);  // deleted record
  StoreImage(u"StdDefaults", Std);

  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  EXPECT_EQ(Entry(StdDefaultValues, 20), (Bytes{9, 9, 3, 4}));
  EXPECT_EQ(Entry(MfgDefaultValues, 20), (Bytes{1, 0xBB, 3, 4}));
  EXPECT_EQ(Entry(StdDefaultValues, 21), (Bytes{5, 6, 7, 0xAD}));
  EXPECT_EQ(Entry(MfgDefaultValues, 21), (Bytes{5, 6, 7, 0xBD}));
  // Six bytes also show that a longer record sets the size of the entry: the table gives this
  // variable only 4.
  EXPECT_EQ(Entry(StdDefaultValues, 22), (Bytes{2, 2, 2, 2, 2, 2}));  // newest link wins
  EXPECT_EQ(Entry(MfgDefaultValues, 22), (Bytes{0, 0, 0, 0}));       // never stored: zero block
  EXPECT_EQ(Entry(StdDefaultValues, 25), (Bytes{0, 0, 0, 0}));       // the erased record is skipped
  EXPECT_EQ(Entry(StdDefaultValues, 26), (Bytes{0, 0, 0, 0}));       // so is the deleted one
  // Orders take defaults only from their own default variables.
  EXPECT_TRUE(Entry(StdDefaultValues, 7).empty());
  // Empty although the variable is stored in NVRAM and has a question default of 0x77: neither
  // source feeds an order.
  EXPECT_TRUE(Entry(MfgDefaultValues, 7).empty());
  EXPECT_TRUE(Entry(StdDefaultValues, 1).empty());
}

TEST_F(DefaultsTest, OrderDefaultsComeFromTheirVariablesAndTheLanguageIsKept) {
  PutNvram(7, {1, 0, 2, 0});
  // One legacy group: type 2 in four bytes, length 4 covering itself and one entry, and the entry
  // 1.
  PutNvram(8, {2, 0, 0, 0, 4, 0, 1, 0});
  // The stored driver order has one entry and its default has two, so the cached size must follow
  // the default variable, not the stored one.
  PutNvram(23, {3, 0});
  PutNvram(1, {'e', 'n', 'g', 0});
  PutVariable(u"DefaultBootOrder", gDefaultBootOrderGuid, {2, 0, 1, 0});
  PutVariable(u"DefaultDriverOrder", gDefaultDriverOrderGuid, {3, 0, 4, 0});
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  EXPECT_EQ(Entry(StdDefaultValues, 7), (Bytes{2, 0, 1, 0}));
  EXPECT_EQ(Entry(StdDefaultValues, 23), (Bytes{3, 0, 4, 0}));
  EXPECT_TRUE(Entry(StdDefaultValues, 8).empty());  // no legacy default: the current order stays
  for (size_t I : {7, 8, 23}) EXPECT_TRUE(Entry(MfgDefaultValues, I).empty()) << I;
  UINTN KeptSize = 0;
  const VOID *Kept = KeptPlatformLanguage(&KeptSize);
  // The four bytes include the terminating zero of "eng".
  ASSERT_EQ(KeptSize, 4u);
  EXPECT_EQ(std::memcmp(Kept, "eng", 4), 0);

  // A second build (a reload) replaces the first without leaking it.
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  // The order must be the same after the rebuild, neither lost nor appended to.
  EXPECT_EQ(Entry(StdDefaultValues, 7), (Bytes{2, 0, 1, 0}));
}

TEST_F(DefaultsTest, TheDefaultStoreNeverReplacesPasswordsOrTheDriveSecurityState) {
  // Of the 81 bytes, the first 80 belong to the passwords and the byte at offset 80 is the
  // quiet-boot setting. The two parts follow different rules within one variable.
  Defs[5].Size = 81;
  Defs[6].Size = 4;
  Rebuild();
  Bytes Current(81, 0x41);
  // Byte 80 differs in each source, so the result tells which one won: 0 in NVRAM, 1 and 3 in the
  // standard and manufacturing question defaults, 2 in the store.
  Current[80] = 0;
  PutNvram(5, Current);
  PutNvram(6, {1, 2, 3, 4});
  UsePage({{5, 0, {0x99}, {0x99}},     // a question on a password field takes no default
           {5, 80, {3}, {1}},          // the quiet-boot setting does
           {6, 0, {0x99}, {0x99}}});

  Bytes StoreRecord(81, 0x5A);
  StoreRecord[80] = 2;
  NvarImage Std;
  Std.Add(Defs[5].Name, Defs[5].Guid, StoreRecord);
  Std.Add(Defs[6].Name, Defs[6].Guid, {9, 9, 9, 9});
  StoreImage(u"StdDefaults", Std);

  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  Bytes Expected = Current;
  // The question default 1 replaces the stored 0 first, and the store's 2 then replaces that.
  Expected[80] = 2;
  EXPECT_EQ(Entry(StdDefaultValues, 5), Expected);  // the store's quiet-boot byte, the current passwords
  Expected[80] = 3;  // the manufacturing question default (no manufacturing store)
  EXPECT_EQ(Entry(MfgDefaultValues, 5), Expected);
  // Variable 6 keeps its stored bytes against both the question default 0x99 and the store's 9s.
  EXPECT_EQ(Entry(StdDefaultValues, 6), (Bytes{1, 2, 3, 4}));
}

TEST_F(DefaultsTest, AStorePasswordRecordForANeverStoredRecordLeavesThePasswordsUnset) {
  // Size 0 and no stored value leave no block to start from, so the entry has to be created from
  // the store record.
  Defs[5].Size = 0;
  Rebuild();
  Bytes StoreRecord(81, 0x5A);
  NvarImage Std;
  Std.Add(Defs[5].Name, Defs[5].Guid, StoreRecord);
  StoreImage(u"StdDefaults", Std);
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  // The entry takes the record's full length, but its password part is zeroed rather than filled
  // with the store's 0x5A. Only byte 80 is carried over.
  Bytes Expected(81, 0);
  Expected[80] = 0x5A;
  EXPECT_EQ(Entry(StdDefaultValues, 5), Expected);
}

TEST_F(DefaultsTest, ACorruptDefaultStoreLeavesTheStoredValues) {
  PutNvram(20, {1, 2, 3, 4});
  NvarImage Std;
  Std.Add(Defs[20].Name, Defs[20].Guid, {9, 9, 9, 9});
  Bytes Image = Std.Finish();
  // The record is the first in the image, so bytes 4 and 5 are its size field. It now reads
  // 0x7FF0, or 32752 bytes, far more than the image holds. The build must still succeed and fall
  // back to the stored values.
  Image[4] = 0xF0;  // the record claims more than the store holds
  Image[5] = 0x7F;
  PutVariable(u"StdDefaults", gDefaultsStoreGuid, Image);
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  EXPECT_EQ(Entry(StdDefaultValues, 20), (Bytes{1, 2, 3, 4}));
}

TEST_F(DefaultsTest, AllocationFailuresNeverLeaveOneCacheWithoutTheOther) {
  PutNvram(20, {1, 2, 3, 4});
  PutVariable(u"DefaultBootOrder", gDefaultBootOrderGuid, {2, 0, 1, 0});
  NvarImage Std;
  // Five bytes against a stored value of four make the store replace the entry instead of writing
  // over it, so the loop below covers that path too.
  Std.Add(Defs[20].Name, Defs[20].Guid, {9, 9, 9, 9, 9});
  StoreImage(u"StdDefaults", Std);
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  // The allowance grows by one per round until a build succeeds, so the failure moves step by step
  // through the allocations of the build. If 200 rounds are not enough, Status is still an error
  // and the assertion after the loop fails.
  for (long Allowed = 0; Allowed < 200 && Status != EFI_SUCCESS; Allowed++) {
    SCOPED_TRACE(Allowed);
    P().FailAllocationsAfter(Allowed);
    Status = InitDefaultCaches();
    // Lifted right after the call, so that the limit does not reach into the checks or a later
    // build.
    P().FailAllocationsAfter(-1);
    if (Status != EFI_SUCCESS) {
      EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
      // After a failure both arrays must be null; code that finds one cache may then rely on the
      // other.
      EXPECT_EQ(StdDefaultValues, nullptr);
      EXPECT_EQ(MfgDefaultValues, nullptr);
    }
  }
  ASSERT_EQ(Status, EFI_SUCCESS);
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  EXPECT_EQ(Entry(StdDefaultValues, 20), (Bytes{9, 9, 9, 9, 9}));
  EXPECT_EQ(Entry(StdDefaultValues, 7), (Bytes{2, 0, 1, 0}));
}

// ---------------------------------------------------------------------------
// Legacy order

Bytes Group(UINT32 Type, std::initializer_list<UINT16> Entries) {
  Bytes G = {(UINT8)Type, (UINT8)(Type >> 8), (UINT8)(Type >> 16), (UINT8)(Type >> 24)};
  // The length counts its own two bytes and the entries, but not the four type bytes. Group(2, {2,
  // 0}) has length 6 and takes 10 bytes in all.
  UINT16 Length = (UINT16)(2 + 2 * Entries.size());
  G.push_back((UINT8)Length);
  G.push_back((UINT8)(Length >> 8));
  for (UINT16 E : Entries) {
    G.push_back((UINT8)E);
    G.push_back((UINT8)(E >> 8));
  }
  return G;
}
Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// Kept at namespace scope because the protocol function below is a plain function pointer with no
// access to the fixture. The caller receives a pointer straight into this vector, so it must not
// be resized while that pointer is in use.
Bytes BbsTable;
UINT16 BbsCount = 0;
EFI_STATUS EFIAPI FakeGetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *Count,
                                 BBS_TABLE **Table) {
  *HddCount = 0;
  *HddInfo = nullptr;
  *Count = BbsCount;
  *Table = reinterpret_cast<BBS_TABLE *>(BbsTable.data());
  return EFI_SUCCESS;
}

class LegacyOrderTest : public DefaultsTest {
 protected:
  void SetUp() override {
    DefaultsTest::SetUp();
    Bios.GetBbsInfo = FakeGetBbsInfo;
    // BBS 0: a SATA disk, BBS 1: a USB disk.
    SataPath = Join({{HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x1F}, {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, 0,
                                                                        0, 0, 0, 0, 0, 0},
                     {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}});
    // Each node starts with type, subtype and a two-byte length that includes these four bytes.
    // The PCI node's 6 therefore covers the header, function 0 and device 0x14. The USB messaging
    // node is what sets this path apart from the SATA one.
    UsbPath = Join({{HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x14}, {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, 0, 1, 0},
                    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}});
    // A null handle asks for a new one, so the disks get separate handles. The installed paths
    // point into the members, which must stay unchanged from here on.
    Sata = P().InstallProtocol(nullptr, gEfiDevicePathProtocolGuid, SataPath.data());
    Usb = P().InstallProtocol(nullptr, gEfiDevicePathProtocolGuid, UsbPath.data());
    BbsCount = 4;
    // Entry 3, used for the CD groups, keeps a null handle. Entries 0 and 2 share the SATA handle,
    // so a group holding both counts as non-USB.
    BbsTable.assign(69 * BbsCount, 0);
    SetHandle(0, Sata);
    SetHandle(1, Usb);
    SetHandle(2, Sata);
  }
  void TearDown() override {
    BbsTable.clear();
    BbsCount = 0;
    DefaultsTest::TearDown();
  }
  void SetHandle(size_t Index, EFI_HANDLE Handle) {
    UINT64 H = (UINT64)(UINTN)Handle;
    // The handle fills the last 8 of an entry's 69 bytes; for entry 1 it starts at 69 + 61 = 130.
    // Such offsets need not be aligned, hence the copy.
    std::memcpy(&BbsTable[Index * 69 + 61], &H, 8);
  }
  // Not part of SetUp, so that a test can also run the merge without the protocol.
  void InstallBios() { P().InstallProtocol(nullptr, gEfiLegacyBiosProtocolGuid, &Bios); }
  Bytes Merge(const Bytes &Default) {
    // A non-null result is as long as the default passed in, because the merge refuses a default
    // whose size differs from the current order. The caller owns the block and frees it here.
    VOID *Result = MergeDefaultLegacyOrder(Default.data(), Default.size());
    if (Result == nullptr) return {};
    Bytes Out(static_cast<UINT8 *>(Result), static_cast<UINT8 *>(Result) + Default.size());
    FreeAndNull(&Result);
    return Out;
  }

  EFI_LEGACY_BIOS_PROTOCOL Bios{};
  Bytes SataPath, UsbPath;
  EFI_HANDLE Sata = nullptr, Usb = nullptr;
};

TEST_F(LegacyOrderTest, UsbPathsAreToldFromOtherPaths) {
  EXPECT_TRUE(IsUsbDevicePath(Usb));
  EXPECT_FALSE(IsUsbDevicePath(Sata));
  // A null handle has to be accepted and counts as not USB.
  EXPECT_FALSE(IsUsbDevicePath(nullptr));
}

// The current order decides the sequence of the groups, the default decides what is inside them.
// The SATA group thus moves to the end but keeps its entries as 2, 0, and the CD entry stays
// 0xFF03.
TEST_F(LegacyOrderTest, DefaultGroupsAreArrangedLikeTheCurrentOrder) {
  InstallBios();
  // Current: USB disk group, CD group, SATA disk group.
  const Bytes Current = Join({Group(2, {1}), Group(3, {3}), Group(2, {0, 2})});
  PutVariable(u"LegacyDevOrder", gLegacyDevOrderGuid,
              Current);
  // The current order takes 8 + 8 + 10 = 26 bytes. Both malformed defaults are also 10 + 8 + 8 =
  // 26 bytes long, so the size comparison lets them through and the check of the group lengths
  // must refuse them. In the last one a group claims 64 bytes where 8 remain.
  struct Case {
    const char *What;
    Bytes Default;
    Bytes Expected;  // empty: no result
  } Cases[] = {
      {"groups matched by type and USB-ness",
       Join({Group(2, {2, 0}), Group(3, {0xFF03}), Group(2, {1})}),
       Join({Group(2, {1}), Group(3, {0xFF03}), Group(2, {2, 0})})},
      {"an unmatched group leaves a gap: the current order is kept",
       Join({Group(2, {2, 0}), Group(4, {3}), Group(2, {1})}), Current},
      {"a different size", Join({Group(2, {2, 0}), Group(3, {3})}), {}},
      {"a group length of 0", Join({Group(2, {2, 0}), Group(3, {3}), Bytes{2, 0, 0, 0, 0, 0, 1, 0}}), {}},
      {"a group running past the end",
       Join({Group(2, {2, 0}), Group(3, {3}), Bytes{2, 0, 0, 0, 0x40, 0, 1, 0}}), {}},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Merge(C.Default), C.Expected) << C.What;
  }
}

TEST_F(LegacyOrderTest, NoLegacyBiosOrNoCurrentOrderGivesNoResult) {
  const Bytes Order = Join({Group(2, {0})});
  // This call has to come before InstallBios; afterwards only the missing variable can explain an
  // empty result.
  EXPECT_TRUE(Merge(Order).empty());  // no protocol
  InstallBios();
  EXPECT_TRUE(Merge(Order).empty());  // no "LegacyDevOrder"
}

TEST_F(LegacyOrderTest, TheLegacyDefaultBecomesTheEntryOfVariableEight) {
  InstallBios();
  PutVariable(u"LegacyDevOrder", gLegacyDevOrderGuid,
              Join({Group(3, {3}), Group(2, {0, 2})}));
  // Both orders take 18 bytes. The default lists the disks first, but the cached entry follows the
  // current order and puts the CD group first.
  PutVariable(u"DefaultLegacyDevOrder", gDefaultLegacyDevOrderGuid, Join({Group(2, {2, 0}), Group(3, {0xFF03})}));
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  EXPECT_EQ(Entry(StdDefaultValues, 8), Join({Group(3, {0xFF03}), Group(2, {2, 0})}));
}

// ---------------------------------------------------------------------------
// Snapshot

class SnapshotTest : public DefaultsTest {
 protected:
  void SetUp() override {
    DefaultsTest::SetUp();
    Defs.resize(20);
    // Sizes run through 0 to 4, so the set includes empty variables such as 0, 10 and 15. Each
    // stored byte is 0x10 plus the index, which shows where a value came from: variable 9 holds
    // four bytes of 0x19.
    for (size_t I = 0; I < Defs.size(); I++) Defs[I].Size = (UINT16)(I % 5);
    Defs[5].Size = 81;
    Rebuild();
    for (size_t I = 0; I < Defs.size(); I++) {
      if (Defs[I].Size != 0) PutNvram(I, Bytes(Defs[I].Size, (UINT8)(0x10 + I)));
    }
    // The cache is built after NVRAM is filled, so it starts out with these values.
    ASSERT_EQ(BuildVariableCache(nullptr), EFI_SUCCESS);
  }
  void Edit(size_t Index, UINT8 Value) {
    // Changes the cached bytes only; NVRAM keeps the value from SetUp.
    SetBytes(CurrentValues[Index].Data, (UINTN)CurrentValues[Index].Size, Value);
  }
};

TEST_F(SnapshotTest, TheSnapshotHoldsOneRecordPerVariableOutsideTheBookkeeping) {
  ASSERT_EQ(SaveValuesSnapshot(), EFI_SUCCESS);
  size_t Expected = 4;
  size_t Records = 0;
  for (size_t I = 0; I < Defs.size(); I++) {
    // Index 3 holds the snapshot itself and cannot contain its own record; the other five are
    // likewise left out.
    if (I == 3 || I == 4 || I == 7 || I == 8 || I == 11 || I == 12) continue;
    // A record has 102 fixed bytes: 4 for the index, 2 for the data size, 16 for the GUID, and 80
    // more that begin with the name. The 14 records carry 24 data bytes here, so the block is 4 +
    // 14 * 102 + 24 = 1456 bytes. Variables 5 and 6 still get a record, but without data.
    Expected += 102 + (I == 5 || I == 6 ? 0 : Defs[I].Size);  // no passwords, no drive state
    Records++;
  }
  Bytes Stored = Nvram(3);
  ASSERT_EQ(Stored.size(), Expected);
  EXPECT_EQ(Entry(CurrentValues, 3), Stored);
  UINT32 Count = 0;
  std::memcpy(&Count, Stored.data(), 4);
  EXPECT_EQ(Count, Records);
  // The first record: variable 0, its size, GUID and name.
  UINT32 Index = 99;
  // Index starts at 99 so that a copy that did nothing could not pass for variable 0.
  std::memcpy(&Index, &Stored[4], 4);
  EXPECT_EQ(Index, 0u);
  EXPECT_EQ(std::memcmp(&Stored[10], &Defs[0].Guid, 16), 0);
  EXPECT_EQ(Stored[26], 'V');
  // The name is in 16-bit characters, so the terminator of a four-character name is 8 bytes after
  // its start.
  EXPECT_EQ(Stored[26 + 2 * 4], 0);
  // The password record's bytes (0x15 ...) appear nowhere in the snapshot.
  const Bytes Password(8, 0x15);
  EXPECT_EQ(std::search(Stored.begin(), Stored.end(), Password.begin(), Password.end()), Stored.end());
}

TEST_F(SnapshotTest, RestoringPutsTheSavedValuesBackWithoutPasswordsOrDriveSecurity) {
  ASSERT_EQ(SaveValuesSnapshot(), EFI_SUCCESS);
  const Bytes Password = Entry(CurrentValues, 5);
  const Bytes Security = Entry(CurrentValues, 6);
  for (size_t I : {1, 2, 5, 6, 9, 14}) Edit(I, 0xEE);
  // Cleared first, so that the 1 checked below can only come from the restore.
  ResetPendingFlag = 0;
  ASSERT_EQ(RestoreValuesSnapshot(), EFI_SUCCESS);
  for (size_t I : {1, 2, 9, 14}) EXPECT_EQ(Entry(CurrentValues, I), Bytes(Defs[I].Size, (UINT8)(0x10 + I))) << I;
  // Variables 5 and 6 keep the edited 0xEE: their records hold no data, and the restore must not
  // clear or shorten them either.
  EXPECT_EQ(Entry(CurrentValues, 5), Bytes(81, 0xEE));
  EXPECT_EQ(Entry(CurrentValues, 6), Bytes(Defs[6].Size, 0xEE));
  EXPECT_NE(Password, Entry(CurrentValues, 5));
  EXPECT_NE(Security, Entry(CurrentValues, 6));
  EXPECT_EQ(ResetPendingFlag, 1);
}

TEST_F(SnapshotTest, ARecordWhoseVariableMovedIsFoundByGuidNameAndSize) {
  ASSERT_EQ(SaveValuesSnapshot(), EFI_SUCCESS);
  const Bytes Snapshot = Entry(CurrentValues, 3);
  // Variable 9 (size 4) moves to index 19; index 9 now holds another variable.
  std::swap(Defs[9], Defs[19]);
  Defs[19].Size = 4;
  Rebuild();
  Edit(19, 0x00);
  Edit(9, 0x00);
  ASSERT_EQ(RestoreValuesSnapshot(), EFI_SUCCESS);
  // The old variable 9 brings its 0x19 to index 19, and the old variable 19 brings 0x23 to index
  // 9.
  EXPECT_EQ(Entry(CurrentValues, 19), Bytes(4, 0x10 + 9));
  EXPECT_EQ(Entry(CurrentValues, 9), Bytes(4, 0x10 + 19));
  EXPECT_EQ(Entry(CurrentValues, 3), Snapshot);
}

TEST_F(SnapshotTest, HostileSnapshotsAreRefusedWithoutTouchingTheCache) {
  ASSERT_EQ(SaveValuesSnapshot(), EFI_SUCCESS);
  const Bytes Good = Entry(CurrentValues, 3);
  struct Case {
    const char *What;
    Bytes Block;
  };
  Bytes Overcount = Good;
  // The count becomes 255. At 102 bytes or more per record, that cannot fit into the 1456-byte
  // block.
  Overcount[0] = 0xFF;
  Bytes LongRecord = Good;
  LongRecord[8] = 0xFF;  // the first record's data size
  LongRecord[9] = 0xFF;
  // One byte is missing from the data of the last record; the records before it are complete.
  Bytes Truncated(Good.begin(), Good.end() - 1);
  Case Cases[] = {
      {"a record count beyond the block", Overcount},
      {"a data size beyond the block", LongRecord},
      {"the last record cut short", Truncated},
      {"a block shorter than its header", Bytes{1, 0}},
  };
  for (const Case &C : Cases) {
    Edit(2, 0xEE);
    // The cache entry owns its pool block, so the old one is freed and the replacement comes from
    // the pool as well. Data and size have to change together.
    FreeAndNull(&CurrentValues[3].Data);
    CurrentValues[3].Data = PoolAllocZeroed(C.Block.size());
    std::memcpy(CurrentValues[3].Data, C.Block.data(), C.Block.size());
    CurrentValues[3].Size = C.Block.size();
    ResetPendingFlag = 0;
    EXPECT_EQ(RestoreValuesSnapshot(), EFI_VOLUME_CORRUPTED) << C.What;
    // In the truncated block the record of variable 2 is intact, yet its edit must survive. This
    // holds only if the whole block is checked before the first value is written.
    EXPECT_EQ(Entry(CurrentValues, 2), Bytes(Defs[2].Size, 0xEE)) << C.What;
    EXPECT_EQ(ResetPendingFlag, 0) << C.What;
  }
}

TEST_F(SnapshotTest, AnEmptySnapshotRestoresNothingAndAShortOneIsRefused) {
  Edit(2, 0xEE);
  EXPECT_EQ(RestoreValuesSnapshot(), EFI_VOLUME_CORRUPTED);  // the stored 3 bytes hold no header
  FreeAndNull(&CurrentValues[3].Data);
  // No data and size 0 mean that nothing was saved, which is reported differently from a damaged
  // block.
  CurrentValues[3].Size = 0;
  EXPECT_EQ(RestoreValuesSnapshot(), EFI_NOT_FOUND);
  EXPECT_EQ(Entry(CurrentValues, 2), Bytes(Defs[2].Size, 0xEE));
  EXPECT_EQ(ResetPendingFlag, 0);
}

}  // namespace
