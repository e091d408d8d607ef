// Question callbacks, action requests and the page save and restore, against a scripted
// driver whose Config Access protocol sits on the driver handle of a registered package list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/Callback.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/PageValue.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/QuestionBuilder.h"
#include "tests/emu/hii_fixtures.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "setup_model/LanguageTable.h"

namespace {

using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;
using ByteVec = std::vector<UINT8>;

// Runs question callbacks, action requests, page save and restore, and page lookups against a
// small setup model held in memory. The fixture writes the form opcodes, derives controls, pages
// and variables from them, and registers a driver whose callback records what it saw and then
// answers by script. Tests typically fill the value cache, call the engine, and compare the
// recorded calls, the cache and the stored variable. The build order matters: controls point into
// the form bytes, and the package list handle can be filled in only after registration. Global
// tables point into fixture buffers, so tear-down clears them.
const EFI_GUID kFormSetGuid = {0xCA11BAC4, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kStoreGuid = {0xCA11BAC5, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};
const CHAR16 *const kLanguages[] = {u"en-US"};
// Sizes the offset table, the variable records and the value cache alike. BuildModel must supply a
// name for each index, since it measures each one.
constexpr UINT32 kVariables = 6;
constexpr UINT32 kVar = 4;  // the variable of the questions

// The default flag is what BuildModel turns into CONTROL_FLAG_INTERACTIVE. Passing 0, as for
// question 0x16, makes a question that CallbackAllQuestions passes over.
QuestionHeader Question(EFI_QUESTION_ID Id, UINT16 Offset, UINT8 Flags = EFI_IFR_FLAG_CALLBACK) {
  return NumberedQuestion(Id, 1, Offset, Flags);
}

// One Callback the driver saw.
struct SeenCall {
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID QuestionId;
  UINT8 Type;
  // Stays 0 when the call carried no value. Bytes are kept in memory order, so a list {1, 2} reads
  // as 0x0201 in the low 16 bits, and tests of narrow values mask off the rest.
  UINT64 Value;           // the first 8 value bytes
  ByteVec CacheAtCall;    // the question's bytes as the cache (its varstore) answered
  BOOLEAN InCallback;
  BOOLEAN BrowserOpen;
  UINTN ContextDepth;
  std::u16string Text;    // a string value's text
};

// Tests set Answer, Request and Alter before they call the engine and read Calls afterwards. The
// protocol functions are static, so they reach this object through Access.Self.
struct ScriptedDriver {
  // Protocol must stay the first member: Callback receives a pointer to it and casts that to
  // Instance to find Self.
  struct Instance {
    EFI_HII_CONFIG_ACCESS_PROTOCOL Protocol;
    ScriptedDriver *Self;
  } Access{};
  std::vector<SeenCall> Calls;
  std::map<EFI_BROWSER_ACTION, EFI_STATUS> Answer;  // default EFI_SUCCESS
  // Handed to the engine during CHANGING only; the other actions leave the engine's request
  // variable untouched.
  EFI_BROWSER_ACTION_REQUEST Request = 0;
  // Runs for whichever action arrives, so a script checks Action before it writes through Value.
  std::function<void(EFI_BROWSER_ACTION, EFI_IFR_TYPE_VALUE *)> Alter;
  // The defaults cover the numeric question at offset 0. A test of another question that looks at
  // CacheAtCall has to move them to that question's bytes.
  UINTN CacheOffset = 0, CacheWidth = 2;  // the bytes the driver reads from its varstore
  EFI_HII_HANDLE Hii = nullptr;

  // This driver offers no configuration strings: both this function and Route refuse. Values pass
  // between it and the engine through Callback alone.
  static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING, EFI_STRING *,
                                   EFI_STRING *) {
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING, EFI_STRING *) {
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    EFI_BROWSER_ACTION_REQUEST *Request) {
    ScriptedDriver *D = reinterpret_cast<const Instance *>(This)->Self;
    // The initialisers follow the field order of SeenCall. The flags and the context depth are
    // sampled here because the engine resets them once the call is over.
    SeenCall Call{Action, QuestionId, Type, 0, ByteVec(D->CacheWidth), InDriverCallback, BrowserCallbackOpen,
                  CallbackContextDepth(), {}};
    if (Value != nullptr) {
      std::memcpy(&Call.Value, Value, 8);
    }
    // Reads the question's bytes in the middle of the call, as a driver asking for its own
    // varstore would. During CHANGING this is expected to give the old value although the edit is
    // already in the cache.
    GetVariableValue(kVar, D->CacheOffset, D->CacheWidth, Call.CacheAtCall.data(), FALSE);
    if (Type == EFI_IFR_TYPE_STRING && Value != nullptr) {
      // The text has to be fetched during the call, because the engine empties the scratch string
      // afterwards and the id alone would then lead to nothing.
      CHAR16 *Text = FetchHiiString(D->Hii, Value->string, nullptr);
      if (Text != nullptr) {
        Call.Text = Text;
        FreeAndNull(reinterpret_cast<VOID **>(&Text));
      }
    }
    // Recorded before Alter runs, so the entry holds the value as the engine passed it. A
    // correction becomes visible only in the CHANGED call that follows.
    D->Calls.push_back(Call);
    if (D->Alter) {
      D->Alter(Action, Value);
    }
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      *Request = D->Request;
    }
    auto It = D->Answer.find(Action);
    return It == D->Answer.end() ? EFI_SUCCESS : It->second;
  }
};

// Page 0 the root (handle 0); page 1 of the formset: numeric (offset 0, 16 bits), checkbox
// (2), string (4, 4 characters), a REF to page 2, an ACTION, an ordered list (12, 2 bytes),
// a plain one-of (14) not flagged interactive; page 2: a one-of (15) and a REF back to page
// 1; page 3: a one-of on the never-written variable 2 and a password (variable 3, 4 characters). Variable 4 "CbTest" (16 bytes, an EFI
// variable), variable 1 a stand-in for the language position, variable 2 never written.
// What the setup pages were asked, as a page layer registered at module entry would see it.
std::vector<UINTN> gConfirmations;
// Kept at file scope because the page functions take no context pointer through which a fixture
// could be reached. SetUp resets it for each test.
unsigned gFormsLeft = 0;
void RecordConfirmation(UINTN Which) { gConfirmations.push_back(Which); }
void RecordLeaveForm() { gFormsLeft++; }
// Has static lifetime, so the registered pointer remains valid from one test to the next.
const SetupPageCalls kRecordingPages = {RecordConfirmation, RecordLeaveForm};

class CallbackTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    gConfirmations.clear();
    gFormsLeft = 0;
    // Registered anew for each test, since one test takes the registration away again.
    RegisterSetupPageCalls(&kRecordingPages);
    // The HII services must exist before RegisterDriver, which locates their protocols and adds a
    // package list.
    Hii = std::make_unique<emu::HiiServices>(P());
    SetLanguageTableCodes(kLanguages, 1);
    BuildIfr();
    BuildModel();
    RegisterDriver();
  }

  void TearDown() override {
    // The cache is released through its global before ResetDriverGlobals runs. The tables below
    // are vectors of the fixture, so their pointers are only cleared, not freed.
    FreeVarCacheArray(&CurrentValues);
    SetupDataBase = nullptr;
    PageTable = nullptr;
    ControlBlob = nullptr;
    VariableTable = nullptr;
    ResetDriverGlobals();
    Hii.reset();
    PlatformTest::TearDown();
  }

  // Each writer call returns the offset of its opcode, and Plan keeps it together with facts the
  // opcode does not give BuildModel. The order of the Plan calls becomes the order of the controls
  // on their page, which the lookup and callback-order tests rely on.
  void BuildIfr() {
    IfrWriter W;
    W.FormSet(kFormSetGuid, 1, 2);
    W.Form(1, 3);
    Plan("numeric", ControlTypeNumeric, kVar, W.Numeric(Question(0x10, 0), EFI_IFR_NUMERIC_SIZE_2, 0, 1000, 1), 1);
    W.End();
    Plan("checkbox", ControlTypeCheckbox, kVar, W.CheckBox(Question(0x11, 2), 0), 1);
    Plan("string", ControlTypeString, kVar, W.String(Question(0x12, 4), 0, 4), 1);
    Plan("ref", ControlTypeRef, kVar, W.Ref(Question(0x13, 0), 2), 1, 2);
    Plan("action", ControlTypeAction, kVar, W.Action(Question(0x14, 0), 0x77), 1);
    Plan("list", ControlTypeOrderedList, kVar, W.OrderedList(Question(0x15, 12), 2), 1);
    W.OneOfOption(0x30, 0, IfrValue::U8(1));
    W.OneOfOption(0x31, 0, IfrValue::U8(2));
    W.End();
    Plan("plain", ControlTypeOneOf, kVar, W.OneOf(Question(0x16, 14, 0), EFI_IFR_NUMERIC_SIZE_1), 1);
    W.OneOfOption(0x32, 0, IfrValue::U8(0));
    W.End();
    W.End();
    W.Form(2, 4);
    Plan("other", ControlTypeOneOf, kVar, W.OneOf(Question(0x20, 15), EFI_IFR_NUMERIC_SIZE_1), 2);
    W.OneOfOption(0x33, 0, IfrValue::U8(0));
    W.End();
    // Closes a loop with the REF on page 1, so a walk that follows links has to remember the pages
    // it has visited.
    Plan("back", ControlTypeRef, kVar, W.Ref(Question(0x21, 0), 1), 2, 1);
    W.End();
    W.Form(3, 5);
    Plan("locked", ControlTypeOneOf, 2, W.OneOf(Question(0x30, 0), EFI_IFR_NUMERIC_SIZE_1), 3);
    W.OneOfOption(0x34, 0, IfrValue::U8(0));
    W.End();
    Plan("password", ControlTypePassword, 3, W.Password(Question(0x31, 0), 0, 4), 3);
    W.End();
    W.End();
    Ifr = W.Finish();
    Form = hiibuild::FormPackage(Ifr);
  }

  // Destination is given for REF questions only; the others keep CONTROL_NO_DESTINATION and a page
  // walk finds no link in them.
  void Plan(const std::string &Name, UINT16 Type, UINT32 Variable, size_t Opcode, UINT16 Page,
            UINT16 Destination = CONTROL_NO_DESTINATION) {
    Plans.push_back({Name, Type, Variable, Opcode, Page, Destination});
  }

  // Lays out the control, page and variable tables in memory. The global pointers are set after
  // the vectors have reached their final size, because growing a vector may move its bytes.
  void BuildModel() {
    Blob.assign(Plans.size() * sizeof(SetupControl), 0);
    std::vector<std::vector<UINT32>> PageControls(4);
    for (size_t I = 0; I < Plans.size(); I++) {
      SetupControl *C = reinterpret_cast<SetupControl *>(Blob.data() + I * sizeof(SetupControl));
      const PlanRow &Row = Plans[I];
      // Row.Opcode counts from the start of the opcodes, so the 4-byte package header in front of
      // them is skipped.
      const UINT8 *Op = Form.data() + 4 + Row.Opcode;
      C->VariableIndex = Row.Variable;
      // An IFR question starts with a 2-byte opcode header, followed by prompt, help and question
      // id of 2 bytes each. That puts the prompt at 2, the id at 6 and, after the varstore id and
      // offset, the flags at 12. Copying avoids unaligned reads from the packed opcodes.
      std::memcpy(&C->QuestionId, Op + 6, 2);
      std::memcpy(&C->PromptId, Op + 2, 2);
      C->Type = Row.Type;
      C->Page = Row.Page;
      C->DestinationPage = Row.Destination;
      C->Flags = (Op[12] & EFI_IFR_FLAG_CALLBACK) ? CONTROL_FLAG_INTERACTIVE : 0;
      C->Opcode = reinterpret_cast<UINT64>(Op);
      Index[Row.Name] = I;
      // A page refers to its controls by byte offset into the control table, not by index: the
      // third control is entered as 2 * sizeof(SetupControl).
      PageControls[Row.Page].push_back(static_cast<UINT32>(I * sizeof(SetupControl)));
    }
    // Reserves the count and four page offsets, 4 + 16 = 20 bytes. The first page record therefore
    // starts at offset 20, and the others follow as they are appended.
    Pages.assign(4 + 4 * 4, 0);
    std::vector<UINT32> Offsets;
    for (UINT32 P = 0; P < 4; P++) {
      Offsets.push_back(static_cast<UINT32>(Pages.size()));
      // Each record is built in its own buffer, because the insert below may move Pages and leave
      // a pointer into it dangling.
      ByteVec Record(SetupPageSize(static_cast<UINT32>(PageControls[P].size())), 0);
      SetupPage *Page = reinterpret_cast<SetupPage *>(Record.data());
      Page->PageNumber = static_cast<UINT16>(P);
      Page->ControlCount = static_cast<UINT32>(PageControls[P].size());
      if (!PageControls[P].empty()) {
        std::memcpy(Record.data() + sizeof(SetupPage), PageControls[P].data(), 4 * PageControls[P].size());
      }
      Pages.insert(Pages.end(), Record.begin(), Record.end());
    }
    UINT32 Count = 4;
    std::memcpy(Pages.data(), &Count, 4);
    std::memcpy(Pages.data() + 4, Offsets.data(), 16);

    const char16_t *Names[kVariables] = {u"CbNone", u"CbLang", u"CbLocked", u"CbSpare", u"CbTest",
                                               u"CbPassword"};
    Variables.assign(4 + 4 * kVariables + kVariables * sizeof(SetupVariable), 0);
    UINT32 VarCount = kVariables;
    std::memcpy(Variables.data(), &VarCount, 4);
    for (UINT32 V = 0; V < kVariables; V++) {
      // The records follow the count and the six offsets, so variable V starts at 28 + V *
      // sizeof(SetupVariable).
      UINT32 Offset = 4 + 4 * kVariables + V * static_cast<UINT32>(sizeof(SetupVariable));
      std::memcpy(Variables.data() + 4 + 4 * V, &Offset, 4);
      SetupVariable *Var = reinterpret_cast<SetupVariable *>(Variables.data() + Offset);
      Var->Guid = kStoreGuid;
      std::memcpy(Var->Name, Names[V], 2 * (std::char_traits<char16_t>::length(Names[V]) + 1));
      // The same attributes as in Store. UEFI refuses a write whose attributes differ from those
      // of the existing variable.
      Var->Attributes = 7;
      Var->VarStoreId = 1;
      // Variable 2 alone is marked as never written, which gives the save test a variable it must
      // skip.
      Var->Flags = SETUP_VARIABLE_EFI | (V == 2 ? SETUP_VARIABLE_NO_WRITE : 0);
      Var->Size = 16;
    }
    SetupDataBase = Pages.data();
    PageTable = reinterpret_cast<OffsetTable *>(Pages.data());
    ControlBlob = Blob.data();
    VariableTable = reinterpret_cast<OffsetTable *>(Variables.data());
    CurrentValues = AllocVarCacheArray(kVariables);
    ASSERT_NE(CurrentValues, nullptr);
  }

  void RegisterDriver() {
    Driver.Access.Protocol.ExtractConfig = ScriptedDriver::Extract;
    Driver.Access.Protocol.RouteConfig = ScriptedDriver::Route;
    Driver.Access.Protocol.Callback = ScriptedDriver::Callback;
    Driver.Access.Self = &Driver;
    // The length of 20 is this 4-byte header plus the 16 GUID bytes appended next.
    ByteVec Node{0x01, 0x04, 20, 0};
    const UINT8 *G = reinterpret_cast<const UINT8 *>(&kStoreGuid);
    Node.insert(Node.end(), G, G + 16);
    DriverHandle = P().NewHandleWithDevicePath(Node);
    // The protocol goes on the same handle that is passed to NewPackageList, since the engine gets
    // from a package list to its driver through that handle.
    P().InstallProtocol(DriverHandle, gEfiHiiConfigAccessProtocolGuid, &Driver.Access.Protocol);
    ByteVec List = hiibuild::PackageList(kFormSetGuid, {Form, hiitest::StringPackage("en-US", {{1, u"English"}})});
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    ASSERT_EQ(HiiDatabaseProtocol()->NewPackageList(HiiDatabaseProtocol(),
                                                    reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                                    DriverHandle, &Driver.Hii),
              EFI_SUCCESS);
    // The HII handle exists only after registration, so it is filled into the finished controls,
    // pages and variables here.
    for (size_t I = 0; I < Plans.size(); I++) {
      Control(Plans[I].Name)->HiiHandle = reinterpret_cast<UINT64>(Driver.Hii);
    }
    // Starts at 1 so that the root page keeps handle 0; the lookup test expects EFI_NOT_FOUND for
    // it.
    for (UINT32 P = 1; P < 4; P++) {
      SetupPage *Page = nullptr;
      ASSERT_EQ(GetPageRecord(P, &Page), EFI_SUCCESS);
      Page->HiiHandle = reinterpret_cast<UINT64>(Driver.Hii);
    }
    for (UINT32 V = 0; V < kVariables; V++) {
      GetSetupVariable(V)->HiiHandle = reinterpret_cast<UINT64>(Driver.Hii);
    }
  }

  // The index is looked up with at(), so a misspelt name throws instead of quietly adding an entry
  // that points at the first control.
  SetupControl *Control(const std::string &Name) {
    return reinterpret_cast<SetupControl *>(Blob.data() + Index.at(Name) * sizeof(SetupControl));
  }

  void Store(const CHAR16 *Name, const ByteVec &Bytes) {
    ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&kStoreGuid), 7, Bytes.size(),
                                const_cast<UINT8 *>(Bytes.data())),
              EFI_SUCCESS);
  }
  // Gives an empty vector when the variable cannot be read, which compares unequal to any expected
  // 16 bytes. The 64-byte buffer leaves room for more than the tests store.
  ByteVec Stored(const CHAR16 *Name) {
    ByteVec Bytes(64);
    UINTN Size = Bytes.size();
    UINT32 Attributes = 0;
    if (RT()->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&kStoreGuid), &Attributes, &Size,
                          Bytes.data()) != EFI_SUCCESS) {
      return {};
    }
    Bytes.resize(Size);
    return Bytes;
  }
  // Changes the cached value only. Tests use Store for the variable itself and give the two
  // different bytes, so that a save or a restore shows.
  void Cache(UINTN Offset, const ByteVec &Bytes, UINTN Variable = kVar) {
    ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, Variable, Offset, Bytes.size(), const_cast<UINT8 *>(Bytes.data())),
              EFI_SUCCESS);
  }
  ByteVec Cached(UINTN Offset, UINTN Width, UINTN Variable = kVar) {
    ByteVec Bytes(Width);
    EXPECT_EQ(GetVariableValue(Variable, Offset, Width, Bytes.data(), FALSE), EFI_SUCCESS);
    return Bytes;
  }
  // An edit as the controls make it: old value saved, new bytes into the cache, callback.
  EFI_STATUS Edit(const std::string &Name, UINTN Offset, const ByteVec &NewBytes) {
    // The old bytes must be saved before the cache is overwritten: they are what the driver's
    // store answers during CHANGING and what a refusal puts back.
    SaveCallbackOldValue(Control(Name));
    Cache(Offset, NewBytes);
    return InvokeQuestionCallback(Control(Name), Control(Name)->QuestionId, CALLBACK_KIND_CHANGE);
  }

  struct PlanRow {
    std::string Name;
    UINT16 Type;
    UINT32 Variable;
    size_t Opcode;
    UINT16 Page;
    UINT16 Destination;
  };
  std::vector<PlanRow> Plans;
  std::map<std::string, size_t> Index;
  // Controls hold raw addresses into Form, so it must not be changed once BuildModel has run.
  hiibuild::Bytes Ifr, Form;
  ByteVec Blob, Pages, Variables;
  std::unique_ptr<emu::HiiServices> Hii;
  ScriptedDriver Driver;
  EFI_HANDLE DriverHandle = nullptr;
};

// ---------------------------------------------------------------------------
// Edits of interactive questions

TEST_F(CallbackTest, TheDriverSeesTheNewValueWhileItsStoreStillAnswersTheOldOneThenChanged) {
  // The old value is 5 and the new one 0x012A, or 298, stored as 2A 01. The two values share no
  // byte, so it is clear which of them the driver met in its store and which in the call.
  Cache(0, {0x05, 0x00});
  ASSERT_EQ(Edit("numeric", 0, {0x2A, 0x01}), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 2u);
  const SeenCall &Changing = Driver.Calls[0];
  EXPECT_EQ(Changing.Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(Changing.QuestionId, 0x10);
  EXPECT_EQ(Changing.Type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(Changing.Value & 0xFFFF, 0x012Au);
  EXPECT_EQ(Changing.CacheAtCall, (ByteVec{0x05, 0x00}));
  EXPECT_TRUE(Changing.InCallback);
  EXPECT_TRUE(Changing.BrowserOpen);
  // One level deep: the engine has pushed a context for this call, and the check at the end of the
  // test shows it was popped again.
  EXPECT_EQ(Changing.ContextDepth, 1u);
  EXPECT_EQ(Driver.Calls[1].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Driver.Calls[1].Value & 0xFFFF, 0x012Au);
  EXPECT_EQ(Cached(0, 2), (ByteVec{0x2A, 0x01}));
  // Afterwards the engine is out of the driver again.
  EXPECT_FALSE(InDriverCallback);
  EXPECT_FALSE(BrowserCallbackOpen);
  EXPECT_EQ(CurrentCallbackAction, 0u);
  EXPECT_EQ(CallbackContextDepth(), 0u);
}

TEST_F(CallbackTest, ARefusedChangeKeepsTheOldValueAndSendsNoChanged) {
  for (EFI_STATUS Refusal : {EFI_UNSUPPORTED, EFI_ACCESS_DENIED}) {
    Driver.Calls.clear();
    Cache(0, {0x05, 0x00});
    Driver.Answer[EFI_BROWSER_ACTION_CHANGING] = Refusal;
    // The refusal is returned as it came, and the cache goes back from 9 to 5. With CHANGING
    // refused, no second call may follow.
    EXPECT_EQ(Edit("numeric", 0, {0x09, 0x00}), Refusal);
    EXPECT_EQ(Driver.Calls.size(), 1u);
    EXPECT_EQ(Cached(0, 2), (ByteVec{0x05, 0x00}));
  }
}

TEST_F(CallbackTest, AValueTheDriverCorrectsReachesChangedAndTheCache) {
  Cache(0, {0x05, 0x00});
  Driver.Alter = [](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *Value) {
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      Value->u16 = 500;
    }
  };
  // The edit sets 0x03E8, or 1000, and the driver replaces it with 500. That is 0x01F4, so the
  // cache must end with F4 01.
  ASSERT_EQ(Edit("numeric", 0, {0xE8, 0x03}), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 2u);
  EXPECT_EQ(Driver.Calls[1].Value & 0xFFFF, 500u);
  EXPECT_EQ(Cached(0, 2), (ByteVec{0xF4, 0x01}));
}

// EFI_NOT_FOUND differs from the refusals above: the status is returned and CHANGED is left out,
// yet the edited value stays in the cache.
TEST_F(CallbackTest, NotFoundStillKeepsTheValueButSendsNoChanged) {
  Driver.Answer[EFI_BROWSER_ACTION_CHANGING] = EFI_NOT_FOUND;
  Cache(2, {0});
  Driver.CacheOffset = 2;
  Driver.CacheWidth = 1;
  EXPECT_EQ(Edit("checkbox", 2, {1}), EFI_NOT_FOUND);
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(Driver.Calls[0].CacheAtCall, (ByteVec{0}));
  EXPECT_EQ(Cached(2, 1), (ByteVec{1}));
}

TEST_F(CallbackTest, AStringQuestionTravelsAsAStringIdAndTheDriversTextIsWrittenBack) {
  Cache(4, {'a', 0, 'b', 0, 0, 0, 0, 0});
  Driver.Alter = [this](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *Value) {
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      Value->string = SetHiiStringAllLanguagesId(Driver.Hii, 0, u"wxyz-too-long");
    }
  };
  // Called directly because the text is already in the cache. The driver's answer is cut to
  // "wxyz", which fills all 8 bytes of the question, so no terminator is stored.
  ASSERT_EQ(InvokeQuestionCallback(Control("string"), 0x12, CALLBACK_KIND_CHANGE), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 2u);
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(Driver.Calls[0].Text, u"ab");
  // At most the question's width (4 characters) is copied.
  EXPECT_EQ(Cached(4, 8), (ByteVec{'w', 0, 'x', 0, 'y', 0, 'z', 0}));
}

TEST_F(CallbackTest, StringValuesReuseOneScratchStringAndLeaveItEmpty) {
  Cache(4, {'a', 0});
  ASSERT_EQ(InvokeQuestionCallback(Control("string"), 0x12, CALLBACK_KIND_RETRIEVE), EFI_SUCCESS);
  Cache(4, {'b', 0});
  ASSERT_EQ(InvokeQuestionCallback(Control("string"), 0x12, CALLBACK_KIND_RETRIEVE), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 2u);
  // The string id is the low 16 bits of the recorded value. Equal ids in both calls show that one
  // string is reused rather than a new one added each time.
  EFI_STRING_ID First = static_cast<EFI_STRING_ID>(Driver.Calls[0].Value);
  EXPECT_EQ(static_cast<EFI_STRING_ID>(Driver.Calls[1].Value), First);
  EXPECT_EQ(Driver.Calls[1].Text, u"b");
  CHAR16 *After = FetchHiiString(Driver.Hii, First, nullptr);
  ASSERT_NE(After, nullptr);
  EXPECT_EQ(After[0], 0);
  FreeAndNull(reinterpret_cast<VOID **>(&After));
}

TEST_F(CallbackTest, APasswordTravelsAsTheTypedTextCutToTheQuestionsWidth) {
  // The typed text, or the text the driver returns, is stored as it is, except for a
  // question of the password record (variable 5), whose storage is encoded.
  struct Row {
    const char *What;
    UINT32 Variable;
    const char16_t *Returned;  // null: the driver leaves the value alone
    ByteVec Plain;             // the text's bytes
    bool Encoded;
  } Rows[] = {
      {"the typed text", 3, nullptr, {'s', 0, 'e', 0, 'c', 0, 'r', 0}, false},
      {"the driver's text", 3, u"pw12", {'p', 0, 'w', 0, '1', 0, '2', 0}, false},
      {"the driver's text for an encoded question", 5, u"pw12", {'p', 0, 'w', 0, '1', 0, '2', 0}, true},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.What);
    Driver.Calls.clear();
    // Moves the same control to the row's variable, so variables 3 and 5 are tested with one
    // question. The cache entry is zeroed next, which lets a later non-zero check prove that
    // something was written.
    Control("password")->VariableIndex = R.Variable;
    Cache(0, ByteVec(8, 0), R.Variable);
    const char16_t *Returned = R.Returned;
    Driver.Alter = [this, Returned](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *Value) {
      if (Action == EFI_BROWSER_ACTION_CHANGING && Returned != nullptr) {
        Value->string = SetHiiStringAllLanguagesId(Driver.Hii, 0, Returned);
      }
    };
    // The typed text is handed over separately, as the cache holds only zeros at this point. The 6
    // characters of "secret" are cut to the question's 4, so the driver sees "secr".
    SaveCallbackOldString(Control("password"), u"secret");
    ASSERT_EQ(InvokeQuestionCallback(Control("password"), 0x31, CALLBACK_KIND_CHANGE), EFI_SUCCESS);
    ASSERT_EQ(Driver.Calls.size(), 2u);
    EXPECT_EQ(Driver.Calls[0].Text, u"secr");
    // The encoded bytes are not spelled out. The test asks only that they differ from the plain
    // text and from the zeros the entry started with.
    if (R.Encoded) {
      EXPECT_NE(Cached(0, 8, R.Variable), R.Plain) << "the driver's text reached the store in clear";
      EXPECT_NE(Cached(0, 8, R.Variable), ByteVec(8, 0));
    } else {
      EXPECT_EQ(Cached(0, 8, R.Variable), R.Plain);
    }
    // The typed text does not stay in the package.
    CHAR16 *After = FetchHiiString(Driver.Hii, static_cast<EFI_STRING_ID>(Driver.Calls[0].Value), nullptr);
    ASSERT_NE(After, nullptr);
    EXPECT_EQ(After[0], 0);
    FreeAndNull(reinterpret_cast<VOID **>(&After));
  }
}

TEST_F(CallbackTest, AnOrderedListPassesTheWholeListAsABuffer) {
  // The old order {2, 1} is saved before the new order {1, 2} goes in. The driver gets the new
  // bytes, read as 0x0201, while its store still answers 2, 1.
  Cache(12, {2, 1});
  OrderedListEntryCount = 2;
  SaveCallbackOldValue(Control("list"));
  Cache(12, {1, 2});
  Driver.CacheOffset = 12;
  ASSERT_EQ(InvokeQuestionCallback(Control("list"), 0x15, CALLBACK_KIND_CHANGE), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 2u);
  EXPECT_EQ(Driver.Calls[0].Type, CALLBACK_VALUE_TYPE_BUFFER);
  EXPECT_EQ(Driver.Calls[0].Value & 0xFFFF, 0x0201u);
  EXPECT_EQ(Driver.Calls[0].CacheAtCall, (ByteVec{2, 1}));
  EXPECT_EQ(Cached(12, 2), (ByteVec{1, 2}));
}

TEST_F(CallbackTest, ARefIsCalledBackButNothingIsWrittenAndNoChangedFollows) {
  // The REF also has offset 0, so a stray write of its value would replace these two bytes.
  Cache(0, {0x33, 0x44});
  ASSERT_EQ(InvokeQuestionCallback(Control("ref"), 0x13, CALLBACK_KIND_CHANGE), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].Type, CALLBACK_VALUE_TYPE_REF);
  EXPECT_EQ(Driver.Calls[0].Value, 0u);
  EXPECT_EQ(Cached(0, 2), (ByteVec{0x33, 0x44}));
}

// The question callback passes 0x77, the configuration string given in BuildIfr, and sends
// CHANGING and CHANGED. The action callback sends a single CHANGING that carries the prompt id
// 0x114 instead.
TEST_F(CallbackTest, AnActionPassesItsConfigurationStringAndTheActionCallbackItsPrompt) {
  ASSERT_EQ(InvokeQuestionCallback(Control("action"), 0x14, CALLBACK_KIND_CHANGE), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 2u);  // CHANGING, CHANGED
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_ACTION);
  EXPECT_EQ(Driver.Calls[0].Value, 0x77u);
  Driver.Calls.clear();
  ASSERT_EQ(InvokeActionCallback(Control("action"), 0x14), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(Driver.Calls[0].Value, 0x114u);
}

TEST_F(CallbackTest, KindsMapToTheirBrowserActionsAndOtherKindsAreUnsupported) {
  // The driver answers 0x0345 to every call that carries a value; the answer is the
  // question's value afterwards (the default a driver gives when defaults load).
  struct Row {
    UINTN Kind;
    EFI_BROWSER_ACTION Action;
    UINT8 Type;
    ByteVec After;
  } Rows[] = {
      {CALLBACK_KIND_RETRIEVE, EFI_BROWSER_ACTION_RETRIEVE, EFI_IFR_TYPE_NUM_SIZE_16, {0x45, 0x03}},
      {CALLBACK_KIND_FORM_OPEN, EFI_BROWSER_ACTION_FORM_OPEN, EFI_IFR_TYPE_UNDEFINED, {1, 0}},
      {CALLBACK_KIND_FORM_CLOSE, EFI_BROWSER_ACTION_FORM_CLOSE, EFI_IFR_TYPE_NUM_SIZE_16, {0x45, 0x03}},
      {CALLBACK_KIND_DEFAULT_STD, EFI_BROWSER_ACTION_DEFAULT_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, {0x45, 0x03}},
      {CALLBACK_KIND_DEFAULT_MFG, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, {0x45, 0x03}},
  };
  // A value that cannot be read (no cache entry, nothing stored) is the read's error.
  EXPECT_EQ(InvokeQuestionCallback(Control("numeric"), 0x10, CALLBACK_KIND_RETRIEVE), EFI_INVALID_PARAMETER);
  // This check has to come before the loop, whose first step fills the cache entry and makes the
  // value readable.
  EXPECT_TRUE(Driver.Calls.empty());
  Driver.Alter = [](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *Value) {
    // FORM_OPEN is left out because its call has the undefined type and carries no question value.
    // Its row accordingly expects the cached 1 to stay.
    if (Action != EFI_BROWSER_ACTION_FORM_OPEN) {
      Value->u16 = 0x0345;
    }
  };
  for (const Row &R : Rows) {
    // Resets the value for each row, so a 0x0345 left by the previous kind cannot pass for this
    // row's result.
    Cache(0, {1, 0});
    Driver.Calls.clear();
    EXPECT_EQ(InvokeQuestionCallback(Control("numeric"), 0x10, R.Kind), EFI_SUCCESS);
    ASSERT_EQ(Driver.Calls.size(), 1u) << R.Kind;
    EXPECT_EQ(Driver.Calls[0].Action, R.Action);
    EXPECT_EQ(Driver.Calls[0].Type, R.Type);
    EXPECT_EQ(Cached(0, 2), R.After) << R.Kind;
  }
  Driver.Alter = nullptr;
  Driver.Calls.clear();
  // An unknown kind is turned down before the driver is called.
  EXPECT_EQ(InvokeQuestionCallback(Control("numeric"), 0x10, 5), EFI_UNSUPPORTED);
  EXPECT_TRUE(Driver.Calls.empty());
}

TEST_F(CallbackTest, AControlWithoutADriverHandleNeverReachesADriver) {
  // An all-ones handle marks a control without a driver: the change succeeds and nothing is
  // called. The handle 0x5000 set below is looked up and fails, and the context stack must still
  // end up empty.
  Control("numeric")->HiiHandle = ~0ULL;
  SaveCallbackOldValue(Control("numeric"));
  EXPECT_EQ(InvokeQuestionCallback(Control("numeric"), 0x10, CALLBACK_KIND_CHANGE), EFI_SUCCESS);
  EXPECT_TRUE(Driver.Calls.empty());
  // A package list without a Config Access protocol gives the look-up's failure.
  Control("numeric")->HiiHandle = 0x5000;
  EXPECT_TRUE(EFI_ERROR(InvokeQuestionCallback(Control("numeric"), 0x10, CALLBACK_KIND_RETRIEVE)));
  EXPECT_EQ(CallbackContextDepth(), 0u);
}

TEST_F(CallbackTest, CallbackAllQuestionsCallsEveryInteractiveQuestionInPageOrder) {
  // Nothing is cached here, yet each interactive question gets its call, since form-open does not
  // need a readable value.
  CallbackAllQuestions(BROWSER_ACTION_FORM_OPEN);
  std::vector<EFI_QUESTION_ID> Ids;
  for (const SeenCall &Call : Driver.Calls) {
    EXPECT_TRUE(Call.BrowserOpen);
    Ids.push_back(Call.QuestionId);
  }
  // 0x16 is missing because it lacks the callback flag. 0x30 and 0x31 are present although their
  // variables differ from those of the other questions.
  EXPECT_EQ(Ids, (std::vector<EFI_QUESTION_ID>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x30, 0x31}));
  EXPECT_FALSE(BrowserCallbackOpen);
}

TEST_F(CallbackTest, TheContextStackRefusesPushesBeyondItsRoomAndStaysBalanced) {
  EFI_HII_HANDLE H = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(0x100));
  for (UINT32 I = 1; I <= CALLBACK_CONTEXT_DEPTH + 2; I++) {
    PushCallbackContext(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(0x100 + I)), I);
  }
  EFI_HII_HANDLE Top = nullptr;
  UINT32 TopIndex = 0;
  GetCallbackContext(&Top, &TopIndex);
  // Two pushes more than the stack holds were made. Both are refused, so the top is still the last
  // one that fitted.
  EXPECT_EQ(TopIndex, CALLBACK_CONTEXT_DEPTH);
  // A null handle pops. Refused pushes are counted too, so the first two pops only balance those,
  // and the third removes a real entry. This keeps push and pop pairs matched even when nested too
  // deeply.
  PushCallbackContext(nullptr, 0);
  PushCallbackContext(nullptr, 0);
  PushCallbackContext(nullptr, 0);  // pops the tenth
  GetCallbackContext(&Top, &TopIndex);
  EXPECT_EQ(TopIndex, CALLBACK_CONTEXT_DEPTH - 1);
  (VOID)H;
  // More pops than entries remain. The surplus must leave the stack empty, with a null handle and
  // index 0, rather than run below its start.
  for (UINT32 I = 0; I < CALLBACK_CONTEXT_DEPTH + 5; I++) {
    PushCallbackContext(nullptr, 0);
  }
  GetCallbackContext(&Top, &TopIndex);
  EXPECT_EQ(Top, nullptr);
  EXPECT_EQ(TopIndex, 0u);
}

TEST_F(CallbackTest, SendChangedCallbackPassesA64BitNumber) {
  // Goes straight to the driver by handle and question id, without a control, and passes all 64
  // bits even though question 0x10 is only 16 bits wide.
  ASSERT_EQ(SendChangedCallback(Driver.Hii, 0x10, 0x1122334455667788ULL), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_NUM_SIZE_64);
  EXPECT_EQ(Driver.Calls[0].Value, 0x1122334455667788ULL);
  EXPECT_TRUE(Driver.Calls[0].InCallback);
  EXPECT_FALSE(InDriverCallback);
}

// ---------------------------------------------------------------------------
// Action requests

TEST_F(CallbackTest, TheConfirmationRequestsShowTheirSetupPageDialogs) {
  struct Row {
    EFI_BROWSER_ACTION_REQUEST Request;
    UINTN Confirmation;
  } Rows[] = {{EFI_BROWSER_ACTION_REQUEST_RESET, SETUP_CONFIRM_RESET_WITHOUT_SAVING},
              {EFI_BROWSER_ACTION_REQUEST_SUBMIT, SETUP_CONFIRM_SAVE_AND_EXIT},
              {EFI_BROWSER_ACTION_REQUEST_EXIT, SETUP_CONFIRM_EXIT_WITHOUT_SAVING}};
  for (const Row &R : Rows) {
    Driver.Request = R.Request;
    // Puts the value back to 1 so that each round makes a real change to 2.
    Cache(0, {1, 0});
    EXPECT_EQ(Edit("numeric", 0, {2, 0}), EFI_SUCCESS);
    ASSERT_FALSE(gConfirmations.empty());
    EXPECT_EQ(gConfirmations.back(), R.Confirmation);
  }
  EXPECT_EQ(gConfirmations.size(), 3u);
  // An unknown request reports success and must add neither a confirmation nor a departure from
  // the form.
  EXPECT_EQ(ApplyActionRequest(99), EFI_SUCCESS);  // unknown: nothing but the visited list
  EXPECT_EQ(gConfirmations.size(), 3u);
  EXPECT_EQ(gFormsLeft, 0u);

  // Without registered pages a confirmation request changes only the model.
  RegisterSetupPageCalls(nullptr);
  Driver.Request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
  EXPECT_EQ(Edit("numeric", 0, {3, 0}), EFI_SUCCESS);
  // The count stays at 3, as the request had no page function to call, and the edit still
  // succeeded.
  EXPECT_EQ(gConfirmations.size(), 3u);
}

TEST_F(CallbackTest, FormApplyWritesOnlyTheBytesOfThePagesQuestions) {
  // The store gets 0xEE and the cache 0x11, so each byte of the result shows whether the save
  // wrote it.
  Store(u"CbTest", ByteVec(16, 0xEE));
  Cache(0, ByteVec(16, 0x11));  // every byte edited, also those of no question of page 2
  // The request acts on this page, so it has to be set before the edit that triggers it.
  CurrentFormPage = 2;
  Driver.Request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
  ASSERT_EQ(Edit("other", 15, {0x42}), EFI_SUCCESS);
  // Page 2 and through its REF page 1: every byte but 3, which no question holds. The save
  // runs during CHANGING, while the store of the edited question still answers the old value.
  ByteVec Expected(16, 0x11);
  // The questions cover bytes 0-1 (numeric), 2 (checkbox), 4-11 (string), 12-13 (list), 14 (plain)
  // and 15 (other). Byte 3 belongs to none of them and keeps the stored 0xEE.
  Expected[3] = 0xEE;
  EXPECT_EQ(Stored(u"CbTest"), Expected);
  EXPECT_EQ(gFormsLeft, 0u);
  EXPECT_FALSE(IsPageVisited(1));  // the visited list is emptied after the request
}

TEST_F(CallbackTest, FormDiscardRestoresThePageAndDoesNotWriteTheQuestionBack) {
  Store(u"CbTest", ByteVec(16, 0x00));
  Cache(0, ByteVec(16, 0x11));
  CurrentFormPage = 3;  // a page without questions of variable 4: nothing of it restored ...
  Driver.Request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD;
  ASSERT_EQ(Edit("other", 15, {0x42}), EFI_SUCCESS);
  // ... and the edited question keeps its old value: it is not written back.
  EXPECT_EQ(Cached(15, 1), (ByteVec{0x11}));
  EXPECT_EQ(Cached(0, 2), (ByteVec{0x11, 0x11}));
  // The discard flag must be down again after the request; otherwise a later edit could lose its
  // value in the same way.
  EXPECT_EQ(DiscardDuringCallback, 0);
  // FORM_DISCARD_EXIT of page 2 restores page 2 and page 1 and leaves the form.
  Driver.Request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
  CurrentFormPage = 2;
  ASSERT_EQ(Edit("other", 15, {0x43}), EFI_SUCCESS);
  ByteVec Restored(16, 0x00);
  Restored[3] = 0x11;  // no question of pages 1 and 2 holds byte 3
  // Byte 15 returns to 0 as well: the stored value replaces both the earlier 0x11 and the 0x43
  // just entered.
  EXPECT_EQ(Cached(0, 16), Restored);
  EXPECT_EQ(gFormsLeft, 1u);
  // Discarding changes the cache alone, so the variable is still all zero.
  EXPECT_TRUE(Stored(u"CbTest") == ByteVec(16, 0x00));
}

TEST_F(CallbackTest, FormSubmitExitSavesThePageAndLeavesTheForm) {
  Store(u"CbTest", ByteVec(16, 0x00));
  Cache(0, ByteVec(16, 0x22));
  // Page 1 leads to page 2 through its REF, so byte 15 of the question there is saved too.
  CurrentFormPage = 1;
  Driver.Request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  ASSERT_EQ(Edit("numeric", 0, {0x01, 0x02}), EFI_SUCCESS);
  // Bytes 0 and 1 are stored as 0x22, not as the new 1 and 2, because the save runs while the
  // store still answers the old value. The cache keeps the new bytes, as checked below.
  ByteVec Expected(16, 0x22);
  Expected[3] = 0;
  EXPECT_EQ(Stored(u"CbTest"), Expected);
  EXPECT_EQ(Cached(0, 2), (ByteVec{1, 2}));
  EXPECT_EQ(gFormsLeft, 1u);
}

// ---------------------------------------------------------------------------
// Page save and restore

TEST_F(CallbackTest, PagesThatLinkToEachOtherAreEachSavedOnce) {
  Store(u"CbTest", ByteVec(16, 0x00));
  Cache(0, ByteVec(16, 0x33));
  // The platform's call log also holds earlier calls such as the one made by Store, so only
  // entries from this index on are counted.
  const size_t Before = P().Calls().size();
  ASSERT_EQ(SavePageValues(1), EFI_SUCCESS);
  UINTN Writes = 0;
  for (size_t I = Before; I < P().Calls().size(); I++) {
    Writes += P().Calls()[I].Service == "SetVariable";
  }
  // Page 1: numeric, checkbox, string, list, plain; page 2: other. One write each.
  EXPECT_EQ(Writes, 6u);
  EXPECT_TRUE(IsPageVisited(1));
  EXPECT_TRUE(IsPageVisited(2));
  EXPECT_FALSE(IsPageVisited(3));
}

TEST_F(CallbackTest, RestoringAPageKeepsTheEditsOfOtherPages) {
  Store(u"CbTest", ByteVec(16, 0x00));
  Cache(0, ByteVec(16, 0x44));
  ClearVisitedPages();
  // Restoring page 2 would otherwise follow its REF to page 1 and reset those edits too. The list
  // is cleared first so that an older mark cannot hide page 2.
  MarkPageVisited(1);  // page 1 counts as walked: only page 2 is restored
  ASSERT_EQ(RestorePageValues(2), EFI_SUCCESS);
  ByteVec Expected(16, 0x44);
  Expected[15] = 0;
  EXPECT_EQ(Cached(0, 16), Expected);
  EXPECT_EQ(Stored(u"CbTest"), ByteVec(16, 0x00));
}

TEST_F(CallbackTest, TheSaveSkipsNeverWrittenVariablesAndTheLanguagePosition) {
  Store(u"CbLocked", ByteVec(16, 0x00));
  // The cache differs from the store, so a write to the protected variable would show as 0x55.
  // Skipping it still counts as success.
  Cache(0, ByteVec(16, 0x55), 2);
  ASSERT_EQ(SavePageValues(3), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"CbLocked"), ByteVec(16, 0x00));
  // A question on variable 1 (the language position) is not written either.
  Control("locked")->VariableIndex = 1;
  Store(u"CbLang", ByteVec(16, 0x00));
  // The first save marked page 3 as visited. Without clearing the list, the second save would pass
  // the page over and the check on variable 1 would prove nothing.
  ClearVisitedPages();
  ASSERT_EQ(SavePageValues(3), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"CbLang"), ByteVec(16, 0x00));
}

TEST_F(CallbackTest, PageLookupsReportMissingTablesPagesAndPositions) {
  SetupControl *Found = nullptr;
  UINT32 Count = 0;
  EXPECT_EQ(GetPageControlCount(1, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 7u);
  // Positions count from 0, so the 7 controls of page 1 end at 6, and 7 is refused below.
  EXPECT_EQ(GetPageControl(1, 6, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Control("plain"));
  EXPECT_EQ(GetPageControl(1, 7, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetPageControl(0, 0, &Found), EFI_NOT_FOUND);  // the root page has no handle
  EXPECT_EQ(GetPageControl(9, 0, &Found), EFI_INVALID_PARAMETER);
  // The pointer is put back after the check, because the missing table is a state of the global
  // and not of the call.
  OffsetTable *Saved = PageTable;
  PageTable = nullptr;
  EXPECT_EQ(GetPageControlCount(1, &Count), EFI_NOT_READY);
  PageTable = Saved;
}

TEST_F(CallbackTest, TheVisitedListGrowsBeyondItsFirstBlock) {
  // Marks pages 1000 to 1119. The list stores bare numbers and does not ask whether the page table
  // has such pages, so growth can be tested without building them.
  for (UINT32 I = 0; I < 120; I++) {
    MarkPageVisited(1000 + I);
  }
  EXPECT_TRUE(IsPageVisited(1000));
  EXPECT_TRUE(IsPageVisited(1119));
  EXPECT_FALSE(IsPageVisited(1120));
  // Clearing must also forget entries added before the list grew, such as the very first one.
  ClearVisitedPages();
  EXPECT_FALSE(IsPageVisited(1000));
}

}  // namespace
