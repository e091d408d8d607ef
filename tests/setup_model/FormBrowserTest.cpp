// The system's form browser: SendForm's refusals, TPL rule, handle selection and action
// request (with a fake setup entry standing for the graphical setup), and BrowserCallback
// against buffer varstores of two drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/Handshake.h"
#include "boot/ModuleEntry.h"
#include "efi/Guids.h"
#include "emu/board/DemoBoard.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/Callback.h"
#include "setup_model/FormBrowser.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/OffsetTables.h"
#include "tests/common/PlatformTest.h"
#include "tests/emu/hii_fixtures.h"
#include "tools/board/DemoBoard.h"

namespace {

using ByteVec = std::vector<UINT8>;

// Exercises SendForm and BrowserCallback against emulated HII services, with package lists and
// variables built by the fixture. SendForm tests swap the setup entry for FakeSetupEntry, which
// copies what it sees into the fixture's EntryView, so the assertions can look at state that
// SendForm has dropped by the time it returns. BrowserCallback tests first lay out a variable
// table and its cache, then pick the driver with PushCallbackContext and compare the returned text
// or the cached bytes. The code under test works on globals, so each test puts back the flags and
// contexts it changed, and TearDown clears the rest.
const EFI_GUID kStoreGuid = {0xB0C4FB01, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// What the fake setup entry saw of SendForm's setup.
struct EntryView {
  int Calls = 0;
  std::vector<EFI_HII_HANDLE> Handles;
  const EFI_GUID *FormSet = nullptr;
  BOOLEAN Mode = FALSE;
  UINT8 Running = 0;
  EFI_STATUS Nested = EFI_SUCCESS;
  std::vector<EFI_HII_HANDLE> Collected;  // CollectHiiHandles run by the entry
  UINT8 SetResetPending = 0;
  EFI_STATUS Result = EFI_SUCCESS;
};
// The setup entry takes no arguments, so this pointer is its only way to the running test's View.
// SetUp sets it and TearDown clears it.
EntryView *gView = nullptr;

EFI_STATUS FakeSetupEntry() {
  EntryView &V = *gView;
  V.Calls++;
  // Copied rather than kept as a pointer: the browser's list is gone once SendForm returns, and
  // the tests compare it after that.
  V.Handles.assign(BuilderLists()->SendFormHandleList,
                   BuilderLists()->SendFormHandleList + BuilderLists()->SendFormHandleCount);
  V.FormSet = SendFormFormSetGuid();
  V.Mode = SendFormMode();
  V.Running = SetupRunning;
  EFI_HII_HANDLE Again = V.Handles.empty() ? nullptr : V.Handles[0];
  // A second SendForm from inside the first one, while SetupRunning is set. Its status is kept for
  // the test, and its refusal adds one title to BoxRecorder.
  V.Nested = SendForm(nullptr, &Again, 1, nullptr, 0, nullptr, nullptr);
  // Has to run here, while SendForm's handle selection is still in place. On failure Collected
  // stays empty, which a test expecting a handle will notice.
  if (CollectHiiHandles() == EFI_SUCCESS) {
    V.Collected.assign(BuilderLists()->HiiHandleList, BuilderLists()->HiiHandleList + BuilderLists()->HiiHandleCount);
  }
  if (V.SetResetPending) {
    ResetPendingFlag = 1;
  }
  EnterSetupFlag = 7;  // SendForm puts the caller's back
  return V.Result;
}

// A boot-time manager whose message box only records what it was asked to show.
struct BoxRecorder {
  BootTimeManagerProtocol Protocol{};
  // Static because Box is a plain protocol function with no object passed to it. The list
  // therefore outlives a test, and SetUp empties it so that counts start from zero.
  static std::vector<std::u16string> Titles;
  static EFI_STATUS EFIAPI Box(CHAR16 *Title, CHAR16 *, UINT32, UINT8 *Answer) {
    Titles.push_back(Title);
    *Answer = 0;
    return EFI_SUCCESS;
  }
};
std::vector<std::u16string> BoxRecorder::Titles;

class FormBrowserTest : public PlatformTest {
 protected:
  // The HII services have to exist before LocateHiiProtocols looks for them. If that assertion
  // fails, the rest of SetUp and the test body are skipped, but TearDown still runs.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    gView = &View;
    SetFormBrowserSetupEntry(FakeSetupEntry);
    BoxRecorder::Titles.clear();
    Recorder.Protocol.MessageBox = BoxRecorder::Box;
    P().InstallProtocol(nullptr, gBootTimeManagerProtocolGuid, &Recorder.Protocol);
    PostScreenStarted = reinterpret_cast<ConsoleControlProtocol *>(&Recorder);  // the post screen is up
  }
  // VariableTable points into the fixture's Table, so it must be cleared before the fixture is
  // destroyed. Board and Hii are released by hand, in reverse order of creation, because their
  // destructors would otherwise run only after PlatformTest::TearDown.
  void TearDown() override {
    PostScreenStarted = nullptr;
    FreeVarCacheArray(&CurrentValues);
    VariableTable = nullptr;
    ResetDriverGlobals();
    Board.reset();
    Hii.reset();
    gView = nullptr;
    PlatformTest::TearDown();
  }

  // A driver handle with a device path and a package list (with a form package or not).
  EFI_HII_HANDLE AddDriver(UINT8 Tag, bool WithForms) {
    // A vendor device path node: type, subtype and a two-byte length of 20, which is the 4 header
    // bytes plus the 16 GUID bytes appended below. The Tag makes the GUID, so handles made with
    // different tags get different paths.
    ByteVec Node{0x01, 0x04, 20, 0};
    EFI_GUID Guid = hiitest::G(Tag);
    const UINT8 *G = reinterpret_cast<const UINT8 *>(&Guid);
    Node.insert(Node.end(), G, G + 16);
    EFI_HANDLE Driver = P().NewHandleWithDevicePath(Node);
    std::vector<hiitest::Bytes> Packages{hiitest::StringPackage("en-US", {{1, u"English"}})};
    if (WithForms) {
      Packages.push_back(hiitest::FormPackage(Guid, {}));
    }
    hiitest::Bytes List = hiitest::List(Guid, Packages);
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(HiiDatabaseProtocol()->NewPackageList(
                  HiiDatabaseProtocol(), reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver, &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  // Variables: each {name, handle, flags}; 16 bytes, cached as 0x10 + index in every byte.
  struct Var {
    std::u16string Name;
    EFI_HII_HANDLE Handle;
    UINT32 Flags;
  };
  // A variable's position in Vars is its index everywhere: in the table, in the cache, in Cached
  // and in PushCallbackContext. VariableTable points straight into Table's storage, so Table must
  // not be resized while the table is in use.
  void BuildVariables(const std::vector<Var> &Vars) {
    const UINT32 Count = static_cast<UINT32>(Vars.size());
    SetupVariable *Records = LayOutOffsetTable<SetupVariable>(&Table, Count);
    for (UINT32 V = 0; V < Count; V++) {
      SetupVariable *S = &Records[V];
      S->Guid = kStoreGuid;
      // Counts the terminator and two bytes per character: "Store" copies 2 * (5 + 1) = 12 bytes.
      std::memcpy(S->Name, Vars[V].Name.c_str(), 2 * (Vars[V].Name.size() + 1));
      S->Attributes = 7;
      S->VarStoreId = 1;
      S->Flags = Vars[V].Flags | SETUP_VARIABLE_NO_WRITE;
      S->Size = 16;
      S->HiiHandle = reinterpret_cast<UINT64>(Vars[V].Handle);
    }
    VariableTable = reinterpret_cast<OffsetTable *>(Table.data());
    CurrentValues = AllocVarCacheArray(Count);
    ASSERT_NE(CurrentValues, nullptr);
    for (UINT32 V = 0; V < Count; V++) {
      // A different fill per variable shows which store an answer came from, even when two share
      // name and GUID: index 0 reads as 0x10 bytes, index 1 as 0x11.
      ByteVec Bytes(16, static_cast<UINT8>(0x10 + V));
      ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, V, 0, 16, Bytes.data()), EFI_SUCCESS);
    }
  }
  ByteVec Cached(UINTN Index) {
    ByteVec Bytes(16);
    EXPECT_EQ(GetVariableValue(Index, 0, 16, Bytes.data(), FALSE), EFI_SUCCESS);
    return Bytes;
  }

  std::unique_ptr<emu::HiiServices> Hii;
  std::unique_ptr<emu::DemoBoard> Board;
  EntryView View;
  BoxRecorder Recorder;
  ByteVec Table;
};

// ---------------------------------------------------------------------------
// SendForm

TEST_F(FormBrowserTest, SendFormWhileSetupRunsShowsTheRefusalAndIsUnsupported) {
  EFI_HII_HANDLE Forms = AddDriver(1, true);
  SetupRunning = 1;
  EXPECT_EQ(SendForm(nullptr, &Forms, 1, nullptr, 0, nullptr, nullptr), EFI_UNSUPPORTED);
  // Cleared before the first ASSERT, which would leave the test at once and keep the flag set.
  SetupRunning = 0;
  ASSERT_EQ(BoxRecorder::Titles.size(), 1u);
  EXPECT_EQ(BoxRecorder::Titles[0], u"SendForm Unsupported");
  EXPECT_EQ(View.Calls, 0);
}

TEST_F(FormBrowserTest, SendFormRefusesBadArgumentsFormlessHandlesAndRaisedCallers) {
  EFI_HII_HANDLE Formless[2] = {AddDriver(2, false), AddDriver(3, false)};
  EFI_HII_HANDLE Forms = AddDriver(4, true);
  EXPECT_EQ(SendForm(nullptr, nullptr, 1, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SendForm(nullptr, &Forms, 0, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The arguments are valid here, but neither package list has a form package, so the selection
  // ends up empty and the status is EFI_NOT_FOUND instead of EFI_INVALID_PARAMETER.
  EXPECT_EQ(SendForm(nullptr, Formless, 2, nullptr, 0, nullptr, nullptr), EFI_NOT_FOUND);
  // A caller at TPL_CALLBACK keeps its TPL: SendForm refuses instead of lowering it.
  EFI_TPL Old = BS()->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(SendForm(nullptr, &Forms, 1, nullptr, 0, nullptr, nullptr), EFI_UNSUPPORTED);
  // RaiseTPL returns the previous level, so raising to the level already held reads the current
  // TPL without changing it. The next line pairs this raise, the one after it the first.
  EXPECT_EQ(BS()->RaiseTPL(TPL_CALLBACK), (EFI_TPL)TPL_CALLBACK);
  BS()->RestoreTPL(TPL_CALLBACK);
  BS()->RestoreTPL(Old);
  // Without a setup entry there is nothing to show.
  SetFormBrowserSetupEntry(nullptr);
  EXPECT_EQ(SendForm(nullptr, &Forms, 1, nullptr, 0, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(View.Calls, 0);
  // None of the refusals above shows a box, unlike the one for a setup that is already running.
  EXPECT_TRUE(BoxRecorder::Titles.empty());
}

TEST_F(FormBrowserTest, SendFormRunsTheSetupOnTheHandlesWithFormsAndReportsAPendingReset) {
  // The formless handle comes first, so the expected list differs from the input in both length
  // and start, and the order of the other two is checked as well.
  EFI_HII_HANDLE Handles[3] = {AddDriver(5, false), AddDriver(6, true), AddDriver(7, true)};
  EFI_GUID FormSet = hiitest::G(6);
  EnterSetupFlag = 0;
  View.SetResetPending = 1;
  View.Result = EFI_ABORTED;
  // Neither RESET nor NONE, so a request that SendForm failed to write would show up.
  EFI_BROWSER_ACTION_REQUEST Request = 0x55;
  EXPECT_EQ(SendForm(nullptr, Handles, 3, &FormSet, 0, nullptr, &Request), EFI_ABORTED);
  ASSERT_EQ(View.Calls, 1);
  EXPECT_EQ(View.Handles, (std::vector<EFI_HII_HANDLE>{Handles[1], Handles[2]}));
  // Compares addresses: the entry sees the caller's own GUID pointer, not a copy.
  EXPECT_EQ(View.FormSet, &FormSet);
  EXPECT_TRUE(View.Mode);
  EXPECT_EQ(View.Running, 1);
  EXPECT_EQ(View.Nested, EFI_UNSUPPORTED);  // refused while the setup runs, with the box
  EXPECT_EQ(BoxRecorder::Titles.size(), 1u);
  EXPECT_EQ(Request, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_RESET);
  // Afterwards the browser's state is gone and the caller's flags are back.
  EXPECT_FALSE(SendFormMode());
  EXPECT_EQ(BuilderLists()->SendFormHandleList, nullptr);
  EXPECT_EQ(SetupRunning, 0);
  EXPECT_EQ(EnterSetupFlag, 0);
  // The entry raised this flag in the first run. It is cleared so that the second run has no reset
  // pending; Request still holds RESET from before, so reading NONE proves it was written again.
  ResetPendingFlag = 0;
  View.SetResetPending = 0;
  View.Result = EFI_SUCCESS;
  EXPECT_EQ(SendForm(nullptr, Handles, 3, nullptr, 0, nullptr, &Request), EFI_SUCCESS);
  EXPECT_EQ(Request, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_NONE);
}

TEST_F(FormBrowserTest, SendFormOnTheBoardsNetworkDriverGivesTheSetupThatFormsetAlone) {
  Board = emu::InstallDemoBoard(P());
  const auto &Drivers = board::DemoBoardDrivers();
  // The size stands for "not found". ASSERT_LT catches it before the index is used on the board.
  size_t Network = Drivers.size();
  for (size_t I = 0; I < Drivers.size(); I++) {
    if (GuidEqual(&Drivers[I].FormSetGuid, &board::kNetworkFormSetGuid)) Network = I;
  }
  ASSERT_LT(Network, Drivers.size());
  EFI_HII_HANDLE Handle = Board->HiiHandle(Network);
  ASSERT_NE(Handle, nullptr);
  EFI_GUID FormSet = board::kNetworkFormSetGuid;
  EXPECT_EQ(SendForm(nullptr, &Handle, 1, &FormSet, 0, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(View.Calls, 1);
  // CollectHiiHandles, called from within the entry, gives just the handle passed to SendForm
  // although the whole demo board is installed.
  EXPECT_EQ(View.Collected, std::vector<EFI_HII_HANDLE>{Handle});
  EXPECT_TRUE(GuidEqual(View.FormSet, &board::kNetworkFormSetGuid));
}

// ---------------------------------------------------------------------------
// BrowserCallback

TEST_F(FormBrowserTest, BrowserCallbackOutsideADriverCallbackIsUnsupported) {
  EFI_HII_HANDLE A = AddDriver(8, true);
  BuildVariables({{u"Store", A, 0}});
  UINTN Size = 0;
  // The same arguments would be a valid size query inside a driver callback, so the refusal comes
  // from InDriverCallback alone.
  EXPECT_EQ(BrowserCallback(nullptr, &Size, nullptr, TRUE, &kStoreGuid, u"Store"), EFI_UNSUPPORTED);
  InDriverCallback = TRUE;
  EXPECT_EQ(BrowserCallback(nullptr, nullptr, nullptr, TRUE, &kStoreGuid, u"Store"), EFI_INVALID_PARAMETER);
  // A null buffer is accepted only with a size of zero, which asks for the size needed. Four bytes
  // with no buffer is an invalid parameter.
  Size = 4;
  EXPECT_EQ(BrowserCallback(nullptr, &Size, nullptr, TRUE, &kStoreGuid, u"Store"), EFI_INVALID_PARAMETER);
  Size = 0;
  EXPECT_EQ(BrowserCallback(nullptr, &Size, nullptr, TRUE, &kStoreGuid, nullptr), EFI_NOT_FOUND);
  InDriverCallback = FALSE;
}

TEST_F(FormBrowserTest, ARetrieveAsksForTheSizeThenGivesTheContextDriversConfiguration) {
  EFI_HII_HANDLE A = AddDriver(9, true);
  EFI_HII_HANDLE B = AddDriver(10, true);
  // Indexes 0 and 1 share name and GUID and differ only in their driver; index 2 belongs to B but
  // is flagged as a UEFI variable.
  BuildVariables({{u"Store", A, 0}, {u"Store", B, 0}, {u"Efi", B, SETUP_VARIABLE_EFI}});
  InDriverCallback = TRUE;
  PushCallbackContext(A, 0);
  UINTN Size = 0;
  ASSERT_EQ(BrowserCallback(nullptr, &Size, nullptr, TRUE, &kStoreGuid, u"Store"), EFI_BUFFER_TOO_SMALL);
  // Numbers are hex: WIDTH=10 is 16 bytes, hence 32 value digits. The text has 24 + 32 = 56
  // characters, so the size asked for is 2 * 57 = 114 bytes with the terminator.
  std::u16string Expected = u"OFFSET=0&WIDTH=10&VALUE=10101010101010101010101010101010";
  EXPECT_EQ(Size, 2 * (Expected.size() + 1));
  // Filled with non-zero units so that the string comparison ends correctly only if the callback
  // writes the terminator itself.
  std::vector<CHAR16> Text(Size / 2, 0xFFFF);
  ASSERT_EQ(BrowserCallback(nullptr, &Size, Text.data(), TRUE, &kStoreGuid, u"Store"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Text.data()), Expected);
  // Pushing a null handle ends the current context; this is done before each new one.
  PushCallbackContext(nullptr, 0);

  // The other driver's context finds its own varstore, not the first or last of the name.
  PushCallbackContext(B, 0);
  Size = Text.size() * 2;
  ASSERT_EQ(BrowserCallback(nullptr, &Size, Text.data(), TRUE, &kStoreGuid, u"Store"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Text.data()), u"OFFSET=0&WIDTH=10&VALUE=11111111111111111111111111111111");
  // B does own "Efi", but a lookup by name passes over UEFI-variable stores. Selected by index
  // further down, the same store gives EFI_INVALID_PARAMETER instead.
  EXPECT_EQ(BrowserCallback(nullptr, &Size, Text.data(), TRUE, &kStoreGuid, u"Efi"), EFI_NOT_FOUND);
  PushCallbackContext(nullptr, 0);
  // A driver that owns no such varstore finds none; without a context the name is ambiguous.
  EFI_HII_HANDLE C = AddDriver(11, true);
  PushCallbackContext(C, 0);
  EXPECT_EQ(BrowserCallback(nullptr, &Size, Text.data(), TRUE, &kStoreGuid, u"Store"), EFI_NOT_FOUND);
  PushCallbackContext(nullptr, 0);
  EXPECT_EQ(BrowserCallback(nullptr, &Size, Text.data(), TRUE, &kStoreGuid, u"Store"), EFI_NOT_FOUND);
  // By the context's variable index: the UEFI-variable store is refused, one beyond is ignored.
  PushCallbackContext(B, 2);
  EXPECT_EQ(BrowserCallback(nullptr, &Size, Text.data(), TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  PushCallbackContext(nullptr, 0);
  PushCallbackContext(B, 9);
  // The table has three variables, so index 9 selects nothing and the lookup still succeeds with
  // B's handle as the only thing left to go by.
  EXPECT_EQ(BrowserCallback(nullptr, &Size, Text.data(), TRUE, nullptr, nullptr), EFI_SUCCESS);
  PushCallbackContext(nullptr, 0);
  InDriverCallback = FALSE;
}

TEST_F(FormBrowserTest, AnApplyPlacesEachBlockAtItsOffsetAndRefusesOneOutsideTheVariable) {
  EFI_HII_HANDLE A = AddDriver(12, true);
  BuildVariables({{u"Store", A, 0}});
  InDriverCallback = TRUE;
  PushCallbackContext(A, 0);
  // VALUE is one hex number with its lowest byte last: beef at offset 2 puts 0xEF in byte 2 and
  // 0xBE in byte 3. The second block sits at offset f, 15, and its one byte just fits the 16-byte
  // variable.
  std::u16string Config = u"OFFSET=2&WIDTH=2&VALUE=beef&OFFSET=f&WIDTH=1&VALUE=7a";
  UINTN Size = 2 * (Config.size() + 1);
  ASSERT_EQ(BrowserCallback(nullptr, &Size, Config.data(), FALSE, &kStoreGuid, u"Store"), EFI_SUCCESS);
  ByteVec Expected(16, 0x10);
  Expected[2] = 0xEF;
  Expected[3] = 0xBE;
  Expected[15] = 0x7A;
  EXPECT_EQ(Cached(0), Expected);
  // In turn: a block ending at 15 + 2 = 17, past the 16 bytes; a zero width; an offset that is not
  // hex; and text without any block. The cache is compared after each one, so a refused text must
  // leave it untouched.
  for (std::u16string Bad : {u"OFFSET=f&WIDTH=2&VALUE=0101", u"OFFSET=0&WIDTH=0&VALUE=", u"OFFSET=zz&WIDTH=1&VALUE=1",
                             u"nothing here"}) {
    Size = 2 * (Bad.size() + 1);
    EXPECT_EQ(BrowserCallback(nullptr, &Size, Bad.data(), FALSE, &kStoreGuid, u"Store"), EFI_INVALID_PARAMETER)
        << std::string(Bad.begin(), Bad.end());
    EXPECT_EQ(Cached(0), Expected);
  }
  PushCallbackContext(nullptr, 0);
  InDriverCallback = FALSE;
}

TEST_F(FormBrowserTest, AWholeVariableResponseAsTheLibraryPushesItEndsUpUnchangedInTheCache) {
  EFI_HII_HANDLE A = AddDriver(13, true);
  BuildVariables({{u"Store", A, 0}});
  // SetBrowserVarData's response: its placeholder header, then the whole variable.
  std::u16string Response =
      u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=10&VALUE="
      u"100f0e0d0c0b0a090807060504030201";
  UINTN Size = 2 * (Response.size() + 1);
  // Opens the callback without InDriverCallback or a pushed context. GUID and name are enough here
  // because the table has a single "Store".
  BrowserCallbackOpen = TRUE;
  EXPECT_EQ(BrowserCallback(nullptr, &Size, Response.data(), FALSE, &kStoreGuid, u"Store"), EFI_SUCCESS);
  BrowserCallbackOpen = FALSE;
  // The header's zero GUID does not match kStoreGuid, yet the store is found through the
  // arguments. The value's last pair, 01, lands in byte 0 and its first, 10, in byte 15 as 16.
  EXPECT_EQ(Cached(0), (ByteVec{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

}  // namespace
