// The boot-side members of the hook table against the emulated platform: the post-key
// service, the save count and BBS marker, the table pointers, and the CSM and TPM setup
// bytes changed through the setup value-access protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/BootHookMembers.h"
#include "boot/BootOptions.h"
#include "boot/BootTimeManager.h"
#include "engine_ui/Popup.h"
#include "boot/Handshake.h"
#include "boot/SecureBootState.h"
#include "boot/TextBootMenu.h"
#include "efi/Guids.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/MsrAccess.h"
#include "emu/VariableStore.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/ValueAccess.h"
#include "setup_model/VarCache.h"
#include "tests/common/OffsetTables.h"
#include "tests/common/PlatformTest.h"

namespace {

using Bytes = std::vector<UINT8>;
// Rows 0 and 1 of the table built in Cache share this GUID, so only their names tell them apart.
const EFI_GUID kPageGuid = {0x7A9E0001, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};
const EFI_GUID kDefaultBootOrderGuid = {0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}};
const EFI_GUID kDefaultLegacyDevOrderGuid = {0x3C4EAD08, 0x45AE, 0x4315, {0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69, 0xAF, 0x3C}};
const EFI_GUID kPcrBitmapGuid = {0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}};
const EFI_GUID kSaveCountGuid = {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}};

// Fixture for code that works on driver globals. Only tests that call Cache get a variable table
// and a value cache; the others run with the driver library and the emulated variable store alone.
class BootHookMembersTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  // VariableTable points into the fixture's own Table vector, so the global is reset here. Left
  // set, it would dangle once the fixture is destroyed and the next test would start with it.
  void TearDown() override {
    FreeVarCacheArray(&CurrentValues);
    VariableTable = nullptr;
    PlatformTest::TearDown();
  }
  emu::VariableStore &Vars() { return P().Variables(); }

  // Variables 0 "TpmPage" (64 bytes), 1 unused, 2 "Setup" (452), 3 "SecureBootSetup" (4),
  // cached from the given bytes.
  void Cache(const Bytes &Setup, const Bytes &Secure) {
    // A row's position is the variable index that AccessCacheValue, GetVariableValue and
    // SetVariableValue take. The tests read index 0 and 2 by number, so rows must not be
    // reordered.
    struct Row {
      const char16_t *Name;
      const EFI_GUID *Guid;
      UINT16 Size;
    } Rows[] = {{u"TpmPage", &kPageGuid, 64},
                {u"Unused", &kPageGuid, 1},
                {u"Setup", &gSetupVariableGuid, 452},
                {u"SecureBootSetup", &gSecureVarPresentGuid, 4}};
    const UINT32 Count = 4;
    SetupVariable *Records = LayOutOffsetTable<SetupVariable>(&Table, Count);
    for (UINT32 V = 0; V < Count; V++) {
      SetupVariable *S = &Records[V];
      S->Guid = *Rows[V].Guid;
      // Names are two bytes per character and the terminator is copied too: "Setup" takes 2 * (5 +
      // 1) = 12 bytes.
      std::memcpy(S->Name, Rows[V].Name, 2 * (std::char_traits<char16_t>::length(Rows[V].Name) + 1));
      // Non-volatile, boot-service and runtime access together: 1 + 2 + 4.
      S->Attributes = 7;
      S->Flags = SETUP_VARIABLE_EFI;
      S->Size = Rows[V].Size;
    }
    // The global refers to the vector's storage, so Table must not be resized while the table is
    // in use. A second call to Cache lays it out anew and sets the pointer again.
    VariableTable = reinterpret_cast<OffsetTable *>(Table.data());
    CurrentValues = AllocVarCacheArray(Count);
    ASSERT_NE(CurrentValues, nullptr);
    // The page starts as 0xEE throughout, so a byte the code under test left alone can be told
    // from one it wrote, even from one it set to zero.
    Bytes Page(64, 0xEE);
    ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, 0, 0, Page.size(), Page.data()), EFI_SUCCESS);
    // TRUE makes this call a store. The buffer parameter is not const because the same function
    // serves both directions, hence the cast. Callers pass all 452 bytes of Setup.
    ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, 2, 0, Setup.size(), const_cast<UINT8 *>(Setup.data())),
              EFI_SUCCESS);
    ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, 3, 0, Secure.size(), const_cast<UINT8 *>(Secure.data())),
              EFI_SUCCESS);
    InstallSetupValueAccess();
  }
  // Reads through the setup value access, not straight from the cache array. A failed read is
  // recorded as a test failure but does not end the test, so the bytes returned may then be just
  // the initial zeros.
  Bytes Cached(UINTN Index, UINTN Offset, UINTN Width) {
    Bytes Out(Width);
    EXPECT_EQ(GetVariableValue(Index, Offset, Width, Out.data(), FALSE), EFI_SUCCESS);
    return Out;
  }
  Bytes Table;
};

TEST_F(BootHookMembersTest, ThePostKeyServiceWithNoKeyIsNotReadyWithBothOutputsZero) {
  InstallPostKeyService();
  PostKeyServiceProtocol *Service = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gPostKeyServiceProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Service)),
            EFI_SUCCESS);
  // Both outputs start at 9, so the zeros expected below prove that the service writes them even
  // when it returns EFI_NOT_READY.
  UINT8 Enter = 9;
  UINT32 Flow = 9;
  EXPECT_EQ(Service->PollPostKeys(&Enter, &Flow), EFI_NOT_READY);
  EXPECT_EQ(Enter, 0);
  EXPECT_EQ(Flow, 0u);
  EnterSetupFlag = 1;
  // The flow output may be null. With EnterSetupFlag set the same call turns from EFI_NOT_READY to
  // EFI_SUCCESS and reports the flag.
  EXPECT_EQ(Service->PollPostKeys(&Enter, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Enter, 1);
  EnterSetupFlag = 0;
  UninstallPostKeyService();
  EXPECT_NE(BS()->LocateProtocol(&gPostKeyServiceProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Service)),
            EFI_SUCCESS);
}

TEST_F(BootHookMembersTest, SavesAreCountedAndTheBootMenuMarkerIsWritten) {
  CountSetupSaves();
  CountSetupSaves();
  Bytes Value;
  UINT32 Attributes = 0;
  ASSERT_TRUE(Vars().Get(u"SetUpdateCountVar", kSaveCountGuid, &Value, &Attributes));
  // Two saves give a 32-bit count of 2, stored with its low byte first.
  EXPECT_EQ(Value, (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(Attributes, 7u);
  MarkBbsPopupCalled();  // no device chosen: the marker only
  ASSERT_TRUE(Vars().Get(u"BbsPopupCalled", gBootMenuVariableGuid, &Value, &Attributes));
  EXPECT_EQ(Value, (Bytes{0xAA, 0x55, 0xAA, 0x55}));
  // Boot-service access alone means the marker is volatile and does not outlast a reset, unlike
  // the save count above, whose attributes include the non-volatile bit.
  EXPECT_EQ(Attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
  Vars().Set(u"LastBoot", gBootMenuVariableGuid, 7, {1});
  DeleteLastBoot();
  EXPECT_FALSE(Vars().Get(u"LastBoot", gBootMenuVariableGuid, &Value, &Attributes));
}

// The CSM cases: {byte 434, SecureBootSetup byte 0, "ForceCsmEnable" present, CSM at setup
// start} -> byte 435 after the first save, and whether the default orders go.
struct CsmCase {
  UINT8 Request, Secure;
  bool Force;
  UINT8 AtStart, Expected;
  bool OrdersDeleted;
};

TEST_F(BootHookMembersTest, TheCsmSettingFollowsItsRulesAtTheFirstSave) {
  // A request other than 0 is stored as it is: 3 gives 3. With request 0 the result is 2 when the
  // secure byte is 1 and "ForceCsmEnable" is absent, and 1 in the other rows. The default orders
  // go only in the row where the setting moves from 2 to 1; the moves from 1 to 2 and from 2 to 3
  // keep them.
  const CsmCase Cases[] = {
      {0, 1, false, 1, 2, false},
      {0, 0, false, 1, 1, false},
      {0, 1, true, 1, 1, false},
      {0, 1, true, 2, 1, true},
      {3, 1, false, 2, 3, false},
  };
  for (const CsmCase &C : Cases) {
    SCOPED_TRACE(testing::Message() << "request " << int(C.Request) << " secure " << int(C.Secure) << " force "
                                    << C.Force << " start " << int(C.AtStart));
    Bytes Stored(452, 0);
    // The start value is put only in the variable store; the cache below holds 0x33 at byte 435.
    // Rows three and four differ in nothing else, so their different outcomes depend on the stored
    // byte being read.
    Stored[435] = C.AtStart;
    Vars().Set(u"Setup", gSetupVariableGuid, 7, Stored);
    Vars().Set(u"VgaNotFoundFlag", gSetupVariableGuid, 7, {1});
    if (C.Force) Vars().Set(u"ForceCsmEnable", gSetupVariableGuid, 7, {1});
    // Written again in each pass, because a case may have deleted them.
    Vars().Set(u"DefaultBootOrder", kDefaultBootOrderGuid, 7, {1, 0});
    Vars().Set(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid, 7, {1, 0});
    // The filler 0x33 matches none of the expected values, so bytes 435 and 440 to 444 can only
    // pass if the save handler wrote them.
    Bytes Setup(452, 0x33);
    Setup[434] = C.Request;
    Cache(Setup, {C.Secure, 0, 0, 0});
    // Plays the start of setup. It must come after the stored variables and the cache are in place
    // and before the save group is signalled, since the rules are applied by that signal and not
    // by this call.
    InitCsmPolicy();
    Bytes Value;
    UINT32 Attributes;
    // The flag is used up at setup start, before there has been a save.
    EXPECT_FALSE(Vars().Get(u"VgaNotFoundFlag", gSetupVariableGuid, &Value, &Attributes));
    ASSERT_EQ(SignalProtocolGuid(&gBeforeSaveGroupGuid), EFI_SUCCESS);
    EXPECT_EQ(Cached(2, 435, 1)[0], C.Expected);
    if (C.Request == 0) {
      EXPECT_EQ(Cached(2, 440, 5), (Bytes{0, 5, 5, 2, 5}));
    }
    // Get returns false for a variable that does not exist, so the negation reads as "was
    // deleted". Both orders must go together or stay together.
    EXPECT_EQ(!Vars().Get(u"DefaultBootOrder", kDefaultBootOrderGuid, &Value, &Attributes), C.OrdersDeleted);
    EXPECT_EQ(!Vars().Get(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid, &Value, &Attributes),
              C.OrdersDeleted);
    // Only the first save after setup started.
    Bytes Other{7};
    // A request of 7 would be stored as 7 if the rules ran again, as request 3 was stored as 3.
    // Byte 435 keeping its first value shows that the second signal is ignored.
    ASSERT_EQ(SetVariableValue(2, 434, 1, Other.data()), EFI_SUCCESS);
    ASSERT_EQ(SignalProtocolGuid(&gBeforeSaveGroupGuid), EFI_SUCCESS);
    EXPECT_EQ(Cached(2, 435, 1)[0], C.Expected);
    // The loop shares one store and one cache pointer. The variable would change the outcome of
    // the next case, and Cache allocates a new array each time, so both are cleared here.
    Vars().Delete(u"ForceCsmEnable", gSetupVariableGuid);
    FreeVarCacheArray(&CurrentValues);
  }
}

TEST_F(BootHookMembersTest, TheTpmPageTakesTheTpmRecordAndThePcrBanks) {
  Bytes Setup(452, 0);
  Setup[40] = 1;
  UINT8 Tpm[28];
  // Each byte of the record carries its own offset plus 0x40, so a page value names its source:
  // page byte 10 is expected to be 0x49 and so comes from record byte 9.
  for (UINT8 I = 0; I < 28; I++) Tpm[I] = static_cast<UINT8>(0x40 + I);
  const UINT32 Features = 0x15;  // bits 0, 2 and 4
  // The feature word replaces the last four bytes of the pattern. Its bits 0, 2 and 4 turn up in
  // page bytes 33 to 37 as 1, 0, 4, 0, 1: bit 2 keeps its weight, while bit 4 arrives as 1.
  std::memcpy(Tpm + 24, &Features, 4);
  // 0x13 has bits 0, 1 and 4 set. Page bytes 28 to 32 each take one bit with its weight kept,
  // which gives 0x01, 0x02, 0, 0 and 0x10.
  Vars().Set(u"PCRBitmap", kPcrBitmapGuid, 7, {0x13, 0, 0});
  Cache(Setup, {0, 0, 0, 0});
  LoadTpmPageValues();  // no TPM record: nothing
  EXPECT_EQ(Cached(0, 0, 64), Bytes(64, 0xEE));
  P().InstallProtocol(nullptr, gTpmInfoProtocolGuid, Tpm);
  LoadTpmPageValues();
  const Bytes Page = Cached(0, 0, 64);
  const struct {
    UINTN Byte;
    UINT8 Value;
  } Expected[] = {{20, 0x40 + 19}, {17, 0x43}, {9, 0x44}, {16, 0x48}, {10, 0x49}, {11, 0x4A}, {12, 0x4B},
                  {14, 0x4C},      {15, 0x4D}, {19, 0x4E}, {25, 0x57},
                  {18, 1},  // Setup byte 40 set and nothing answers at the TPM's base
                  {28, 0x01}, {29, 0x02}, {30, 0}, {31, 0}, {32, 0x10},
                  {33, 1}, {34, 0}, {35, 4}, {36, 0}, {37, 1}};
  for (const auto &E : Expected) EXPECT_EQ(Page[E.Byte], E.Value) << "byte " << E.Byte;
  // Byte 0 still has the filler, so the load writes single bytes and does not replace the whole
  // page.
  EXPECT_EQ(Page[0], 0xEE);
  // A TPM that answers at its base clears byte 18.
  EFI_CPU_IO2_PROTOCOL *CpuIo = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&CpuIo)), EFI_SUCCESS);
  // Setup byte 40 is still 1 and the record is unchanged, so the byte stored at the base is the
  // only difference from the load above. Even the value 0x00 counts as an answer.
  UINT8 Answer = 0x00;
  ASSERT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthUint8, 0xFED40000ULL, 1, &Answer), EFI_SUCCESS);
  LoadTpmPageValues();
  EXPECT_EQ(Cached(0, 18, 1)[0], 0);
}

struct Placement {
  UINT64 Address, Length;
};
// Stands in for the table-copy protocol and is used through its memory layout, so Copy has to stay
// the second pointer.
struct LegacyCopier {
  VOID *Member0;
  EFI_STATUS(EFIAPI *Copy)(const VOID *, UINTN, UINTN, Placement *);
};
std::vector<UINTN> gCopied;
// The address the copier below reports for each copy. It is a global that outlives a test, so a
// test that changes it must put it back.
UINT64 gPlacementAt = 0xF0000;
// Records the length and reports a place, but neither reads the source nor writes memory. What the
// tests later find at the reported address is therefore what they put there themselves, or what
// the clearing code wrote.
EFI_STATUS EFIAPI CopyIntoLegacyRegion(const VOID *, UINTN Alignment, UINTN Length, Placement *Where) {
  EXPECT_EQ(Alignment, 16u);
  gCopied.push_back(Length);
  if (Where != nullptr) *Where = {gPlacementAt, Length};
  return EFI_SUCCESS;
}

TEST_F(BootHookMembersTest, TheRsdpIsCopiedWithItsOwnLengthUnlessExitflagExists) {
  const EFI_GUID Acpi20 = {0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
  // Static, because the platform still holds the pointer after the test body has returned, until
  // TearDown.
  static LegacyCopier Copier{nullptr, CopyIntoLegacyRegion};
  P().InstallProtocol(nullptr, gLegacyTableCopyProtocolGuid, &Copier);
  static UINT8 Rsdp[36] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
  ASSERT_EQ(BS()->InstallConfigurationTable(const_cast<EFI_GUID *>(&Acpi20), Rsdp), EFI_SUCCESS);
  // Revision 0 has no length field, so the fixed 20 bytes are copied; revision 2 uses the length
  // at offset 20. A length of 200 copies nothing at all: the 5-byte copy that otherwise follows is
  // dropped too.
  struct {
    UINT8 Revision;
    UINT32 Length;
    std::vector<UINTN> Copied;
  } Cases[] = {{0, 0, {20, 5}}, {2, 36, {36, 5}}, {2, 200, {}}};
  for (const auto &C : Cases) {
    // The configuration table holds a pointer to Rsdp, not a copy, so editing the array is enough
    // to change what the next call sees. Offset 15 is the revision and offset 20 the length.
    Rsdp[15] = C.Revision;
    std::memcpy(Rsdp + 20, &C.Length, 4);
    gCopied.clear();
    CopyTablePointersToLegacyRegion();
    EXPECT_EQ(gCopied, C.Copied) << "revision " << int(C.Revision) << " length " << C.Length;
  }
  Vars().Set(u"Exitflag", gLegacyTableCopyProtocolGuid, 7, {1});
  gCopied.clear();
  // Revision 0 produced two copies in the first case above, so an empty list here is due to
  // "Exitflag" alone.
  Rsdp[15] = 0;
  CopyTablePointersToLegacyRegion();
  EXPECT_TRUE(gCopied.empty());
  BS()->InstallConfigurationTable(const_cast<EFI_GUID *>(&Acpi20), nullptr);
}

// The RSDP copy in the legacy region is cleared before a legacy boot only when the CSM setting
// is 1, through the MSR access protocol (the region takes no writes while it is closed).
class LegacyRegionTest : public BootHookMembersTest {
 protected:
  // Equal to the initial value of gPlacementAt, so the bytes checked here are the ones the fake
  // copier reports as its copy.
  static constexpr UINT64 kCopyAt = 0xF0000;
  static constexpr UINT32 kSysCfg = 0xC0010010;
  void SetUp() override {
    BootHookMembersTest::SetUp();
    static LegacyCopier Copier{nullptr, CopyIntoLegacyRegion};
    P().InstallProtocol(nullptr, gLegacyTableCopyProtocolGuid, &Copier);
    Rsdp[15] = 2;
    // With revision 2 this length makes the copy 36 bytes long. The 40 bytes filled below thus
    // include four past its end, which show a clear that runs too far.
    const UINT32 Length = 36;
    std::memcpy(Rsdp + 20, &Length, 4);
    ASSERT_EQ(BS()->InstallConfigurationTable(const_cast<EFI_GUID *>(&kAcpi20), Rsdp), EFI_SUCCESS);
    // WriteMemory fills the region although it is closed; a write through the CPU I/O protocol
    // would be dropped.
    for (UINT64 A = kCopyAt; A < kCopyAt + 40; A++) P().WriteMemory(A, 0xA5);
  }
  // Rsdp is a member of this fixture, so the configuration table entry must go before the array
  // does.
  void TearDown() override {
    BS()->InstallConfigurationTable(const_cast<EFI_GUID *>(&kAcpi20), nullptr);
    BootHookMembersTest::TearDown();
  }
  // Writes the variable store and not the setup cache, which these tests never build.
  void SetCsm(UINT8 Value) {
    Bytes Setup(452, 0);
    Setup[435] = Value;
    Vars().Set(u"Setup", gSetupVariableGuid, 7, Setup);
  }
  // How many of the 40 bytes at the copy's address read zero.
  size_t ZeroBytes() {
    size_t Zeros = 0;
    for (UINT64 A = kCopyAt; A < kCopyAt + 40; A++) Zeros += P().ReadMemory(A) == 0;
    return Zeros;
  }
  const EFI_GUID kAcpi20 = {0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
  UINT8 Rsdp[36] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
};

TEST_F(LegacyRegionTest, TheCopyIsClearedWhileTheRegionIsOpenAndTheRegistersComeBack) {
  const UINT64 SysCfg = P().Msr(kSysCfg);
  // Kept in the order in which the code writes the registers, 0x26E, 0x26F, 0x26C, 0x26D, to match
  // the expected list below.
  const UINT64 Saved[4] = {P().Msr(0x26E), P().Msr(0x26F), P().Msr(0x26C), P().Msr(0x26D)};
  SetCsm(1);
  CopyTablePointersToLegacyRegion();
  ClearLegacyTableCopies();
  EXPECT_EQ(ZeroBytes(), 36u);  // the copy's own length, not the bytes after it
  EXPECT_EQ(P().ReadMemory(kCopyAt + 36), 0xA5);
  const UINT64 Open = 0x1818181818181818ULL;
  // Six writes open the region and six close it. In each half kSysCfg first gets the two bits of
  // 0xC0000 added, then the four registers are written, then kSysCfg gets its old value back. The
  // comparison covers the order as well as the values.
  const std::vector<emu::MsrWriteRecord> Expected = {
      {kSysCfg, SysCfg | 0xC0000}, {0x26E, Open},      {0x26F, Open},      {0x26C, Open},      {0x26D, Open},
      {kSysCfg, SysCfg},           {kSysCfg, SysCfg | 0xC0000}, {0x26E, Saved[0]}, {0x26F, Saved[1]},
      {0x26C, Saved[2]},           {0x26D, Saved[3]},  {kSysCfg, SysCfg}};
  EXPECT_EQ(P().MsrWrites(), Expected);
  EXPECT_EQ(P().Msr(0x26E), Saved[0]);
  // Closed again: a write into the region is dropped.
  EFI_CPU_IO2_PROTOCOL *CpuIo = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&CpuIo)), EFI_SUCCESS);
  UINT8 Byte = 0x77;
  // The write reports success even though it has no effect, so only reading the memory back shows
  // that the region is closed.
  ASSERT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthUint8, kCopyAt, 1, &Byte), EFI_SUCCESS);
  EXPECT_EQ(P().ReadMemory(kCopyAt), 0);
}

TEST_F(LegacyRegionTest, NothingIsClearedWithoutACopyTheCsmSettingOrTheRegisters) {
  // Each row departs from the clearing test above in one respect, so each condition is shown to be
  // enough to prevent the clearing by itself.
  struct {
    const char *Name;
    UINT8 Csm;
    bool Exitflag;
    bool Msrs;
    UINT64 At;
  } Cases[] = {{"Exitflag: nothing was copied", 1, true, true, kCopyAt},  // first: no copy remembered yet
               {"CSM setting 2", 2, false, true, kCopyAt},
               {"no MSR access", 1, false, false, kCopyAt},
               {"a copy outside the legacy region", 1, false, true, 0x9F000}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    SetCsm(C.Csm);
    if (C.Exitflag) Vars().Set(u"Exitflag", gLegacyTableCopyProtocolGuid, 7, {1});
    EFI_HANDLE MsrHandle = nullptr;
    // Stays null unless the protocol is removed in this pass; the end of the loop uses that to
    // decide whether to install it again.
    VOID *Msr = nullptr;
    if (!C.Msrs) {
      MsrHandle = P().HandlesWith(gMsrAccessProtocolGuid).at(0);
      ASSERT_EQ(BS()->HandleProtocol(MsrHandle, &gMsrAccessProtocolGuid, &Msr), EFI_SUCCESS);
      ASSERT_EQ(BS()->UninstallProtocolInterface(MsrHandle, &gMsrAccessProtocolGuid, Msr), EFI_SUCCESS);
    }
    gPlacementAt = C.At;
    for (UINT64 A = C.At; A < C.At + 40; A++) P().WriteMemory(A, 0xA5);
    // An unchanged count means the region was not even opened and closed again, which would leave
    // memory the same but add twelve writes.
    const size_t Writes = P().MsrWrites().size();
    CopyTablePointersToLegacyRegion();
    ClearLegacyTableCopies();
    gPlacementAt = kCopyAt;
    // ZeroBytes looks at kCopyAt in every case, even when the copy was reported elsewhere. The
    // next line checks the reported address itself.
    EXPECT_EQ(ZeroBytes(), 0u);
    EXPECT_EQ(P().ReadMemory(C.At), 0xA5);
    EXPECT_EQ(P().MsrWrites().size(), Writes);
    if (Msr != nullptr) {
      P().InstallProtocol(nullptr, gMsrAccessProtocolGuid, Msr);  // its handle went with it
    }
    Vars().Delete(u"Exitflag", gLegacyTableCopyProtocolGuid);
  }
}

// A processor without one of the region's registers.
EFI_STATUS EFIAPI ReadAllBut26D(MSR_ACCESS_PROTOCOL *, UINT32 Index, UINT64 *Value) {
  *Value = 0;
  // 0x26D is the last of the four registers in the opening order, so the reads before it succeed.
  // That no write is counted below shows that everything is read before the first register is
  // changed.
  return Index == 0x26D ? EFI_UNSUPPORTED : EFI_SUCCESS;
}
size_t gFakeMsrWrites = 0;
EFI_STATUS EFIAPI CountWrite(MSR_ACCESS_PROTOCOL *, UINT32, UINT64) {
  gFakeMsrWrites++;
  return EFI_SUCCESS;
}

TEST_F(LegacyRegionTest, TheRegionOpensOnceAndAFailedReadWritesNoRegister) {
  EXPECT_EQ(SetLegacyRegionWritable(FALSE), EFI_NOT_STARTED);
  ASSERT_EQ(SetLegacyRegionWritable(TRUE), EFI_SUCCESS);
  EXPECT_EQ(SetLegacyRegionWritable(TRUE), EFI_ALREADY_STARTED);
  ASSERT_EQ(SetLegacyRegionWritable(FALSE), EFI_SUCCESS);
  // Six writes for the one opening and six for the one closing: the two refused calls touched no
  // register.
  EXPECT_EQ(P().MsrWrites().size(), 12u);
  EFI_HANDLE Handle = P().HandlesWith(gMsrAccessProtocolGuid).at(0);
  VOID *Board = nullptr;
  ASSERT_EQ(BS()->HandleProtocol(Handle, &gMsrAccessProtocolGuid, &Board), EFI_SUCCESS);
  ASSERT_EQ(BS()->UninstallProtocolInterface(Handle, &gMsrAccessProtocolGuid, Board), EFI_SUCCESS);
  static MSR_ACCESS_PROTOCOL Partial{ReadAllBut26D, CountWrite};
  P().InstallProtocol(nullptr, gMsrAccessProtocolGuid, &Partial);
  gFakeMsrWrites = 0;
  EXPECT_EQ(SetLegacyRegionWritable(TRUE), EFI_UNSUPPORTED);
  EXPECT_EQ(gFakeMsrWrites, 0u);
  EXPECT_EQ(SetLegacyRegionWritable(FALSE), EFI_NOT_STARTED);  // it never opened
}

// Carries data both ways: Status and Chosen are what the fake list returns, Ids and TitleId are
// what it was shown.
struct ListAnswer {
  EFI_STATUS Status = EFI_SUCCESS;
  UINT16 Chosen = 0;
  std::vector<UINT16> Ids;
  UINT16 TitleId = 0;
};
// The list callback has no context argument, so it reaches the current answer through this
// pointer.
ListAnswer *gList = nullptr;
EFI_STATUS EFIAPI AnswerList(EFI_HII_HANDLE, UINT16 TitleId, UINT16, PopupMenuItem *Items, UINT32 Count,
                             UINT16 *Chosen) {
  gList->TitleId = TitleId;
  gList->Ids.clear();
  for (UINT32 I = 0; I < Count; I++) gList->Ids.push_back(Items[I].StringId);
  *Chosen = gList->Chosen;
  return gList->Status;
}

TEST_F(BootHookMembersTest, TheManagersBootListChoosesADeviceSetupOrNothing) {
  static const char16_t *Names[] = {u"Disk", nullptr};
  BootNowList = static_cast<BootNowEntry *>(PoolAllocZeroed(2 * sizeof(BootNowEntry)));
  ASSERT_NE(BootNowList, nullptr);
  BootNowCount = 2;
  BootNowList[0] = {Names[0], 0};
  BootNowList[1] = {Names[1], 1};
  ListAnswer Answer;
  gList = &Answer;
  static BootTimeManagerProtocol Manager{};
  Manager.SelectFromList = AnswerList;
  P().InstallProtocol(nullptr, gBootTimeManagerProtocolGuid, &Manager);
  // The list shows two devices and one more entry, so index 0 picks the first device and index 2,
  // one past the devices, asks for setup. With either error status the index 0 is ignored and no
  // device is chosen.
  struct Case {
    EFI_STATUS Status;
    UINT16 Chosen;
    UINT32 Device;
    UINT8 Setup;
  } Cases[] = {{EFI_SUCCESS, 0, 0, 0}, {EFI_SUCCESS, 2, BOOT_MENU_NO_CHOICE, 1}, {EFI_ABORTED, 0, BOOT_MENU_NO_CHOICE, 0},
               {EFI_DEVICE_ERROR, 0, BOOT_MENU_NO_CHOICE, 0}};
  for (const Case &C : Cases) {
    SetChosenBootDevice(BOOT_MENU_NO_CHOICE);
    EnterSetupFlag = 0;
    // Starts away from zero, so the zero expected in every case, failures included, shows that the
    // popup resets it.
    BootFlowValue = 4;
    Answer.Status = C.Status;
    Answer.Chosen = C.Chosen;
    BootPopupThroughManager();
    EXPECT_EQ(ChosenBootDevice(), C.Device) << C.Status;
    EXPECT_EQ(EnterSetupFlag, C.Setup);
    EXPECT_EQ(BootFlowValue, 0u);
    ASSERT_EQ(Answer.Ids.size(), 3u);
    EXPECT_EQ(Answer.Ids[1], 1) << "a nameless device is marked by string 1";
    EXPECT_EQ(Answer.Ids[2], 0x53);
    EXPECT_EQ(Answer.TitleId, 0x4E);
  }
  Bytes Flow;
  UINT32 Attributes = 0;
  ASSERT_TRUE(Vars().Get(u"BootFlow", gBootFlowVariableGuid, &Flow, &Attributes));
  EXPECT_EQ(Flow, (Bytes{0, 0, 0, 0}));
  EnterSetupFlag = 0;
  // Answer is a local variable, so the global pointer to it is cleared before it goes out of
  // scope.
  gList = nullptr;
}

VOID EFIAPI CountReady(EFI_EVENT, VOID *Context) { ++*static_cast<int *>(Context); }

TEST_F(BootHookMembersTest, TheConsoleInputGroupIsSignalledOnceConInArrives) {
  int Ready = 0;
  EFI_EVENT Listener = nullptr;
  ASSERT_EQ(BS()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReady, &Ready, &gConsoleInReadyGroupGuid,
                                &Listener),
            EFI_SUCCESS);
  ASSERT_EQ(ST()->ConIn, nullptr);
  SignalConsoleInReady();  // no console input yet: its arrival is watched
  EXPECT_EQ(Ready, 0);
  P().AddTextConsole();
  EXPECT_EQ(Ready, 1);
  SignalConsoleInReady();  // with ConIn: signalled at once
  EXPECT_EQ(Ready, 2);
  // The listener's context is the local Ready, so the event must be closed before the test
  // returns.
  BS()->CloseEvent(Listener);
}

}  // namespace
