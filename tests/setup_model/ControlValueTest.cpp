// Control values: dates and times in the varstore, the clock and the alarm; reload of
// refreshing questions; question and condition look-ups; checkbox classification; IFR
// clones.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "boot/DriverState.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/Callback.h"
#include "setup_model/ControlValue.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/QuestionBuilder.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// kPlainGuid and kSpecialGuid name the two variables of the model. Only kSpecialGuid is entered in
// the special-control table that BuildModel fills, and that entry alone makes the second store a
// special one.
const EFI_GUID kFormSetGuid = {0xA1B2C3D4, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kPlainGuid = {0x0C0FFEE0, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};
const EFI_GUID kSpecialGuid = {0x5BEC1A10, 0x5555, 0x6666, {9, 9, 9, 9, 9, 9, 9, 9}};
const EFI_GUID kMarkerGuid = gCheckboxMarkerGuid;
const EFI_GUID kDriverGuid = {0x2E3F4A5B, 0x7777, 0x8888, {4, 4, 3, 3, 2, 2, 1, 1}};

// Passes the same 1 for every question, "special" included, so in the model only
// ControlPlan::Variable tells which of the two variables a question belongs to.
QuestionHeader Question(EFI_QUESTION_ID Id, UINT16 Offset, UINT8 Flags = 0) {
  return NumberedQuestion(Id, 1, Offset, Flags);
}

// One control of the model: its type, variable, the IFR offsets of its condition and
// operation (in the stream, -1 for none) and its page.
struct ControlPlan {
  std::string Name;
  UINT16 Type;
  UINT32 Variable;
  UINT16 QuestionId;
  // Offset from the start of the IFR stream, without the 4-byte package header that BuildModel
  // adds. It is signed because 0 would be a valid offset, so "none" has to be -1.
  long Condition;
  long Opcode;
  UINT16 Page;
  UINT32 Flags = 0;
};

// A small model over one form package: variable 0 "Test" (an EFI variable, 16 bytes) and
// variable 1 "Special" (its GUID in the special-control table); page 1 and page 2 of the
// formset, page 3 with a zero handle. The formset belongs to an emulated config driver,
// whose callback log shows what the engine asked of it.
class ControlValueTest : public PlatformTest {
 protected:
  // The order matters: registering the package list yields FormSetHandle, which BuildModel copies
  // into controls, pages, variables and the formset entry, and BuildIfr must have produced Package
  // before BuildModel takes addresses inside it.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    Driver = std::make_unique<emu::EmuConfigDriver>(*Hii, kDriverGuid);
    ASSERT_EQ(Driver->RegisterPackageList(hiibuild::PackageList(kFormSetGuid, {}), &FormSetHandle), EFI_SUCCESS);
    BuildIfr();
    BuildModel();
  }

  // The engine's globals point into vectors owned by this fixture, so they are cleared before the
  // fixture is destroyed; otherwise the next test would start with dangling pointers. Driver goes
  // before Hii because it was built on a reference to it.
  void TearDown() override {
    FreeVarCacheArray(&CurrentValues);
    SetupDataBase = nullptr;
    PageTable = nullptr;
    ControlBlob = nullptr;
    VariableTable = nullptr;
    SpecialControlTable = nullptr;
    FormSetList = nullptr;
    FormSetCount = 0;
    ResetDriverGlobals();
    Driver.reset();
    Hii.reset();
    PlatformTest::TearDown();
  }

  // Writes the formset and records each question as it goes: the writer call inside a Plan
  // argument emits the opcode and returns its offset. A condition has to be emitted first, in a
  // statement of its own, so that it lies ahead of the question in the stream.
  void BuildIfr() {
    IfrWriter W;
    W.FormSet(kFormSetGuid, 1, 2);
    W.Form(1, 3);
    Plan("mode", ControlTypeOneOf, 0, 0x10, -1, W.OneOf(Question(0x10, 0), EFI_IFR_NUMERIC_SIZE_1), 1);
    W.OneOfOption(0x20, 0, IfrValue::U8(0));
    W.OneOfOption(0x21, 0, IfrValue::U8(3));
    W.End();
    // SUPPRESS_IF NOT EQ_ID_VAL(mode, 3): a marked checkbox.
    long Cond = W.SuppressIf();
    // The NOT sits between the SUPPRESS_IF and the EQ_ID_VAL, so a look-up has to step over it to
    // reach the tested question.
    W.Op(EFI_IFR_NOT_OP);
    W.EqIdVal(0x10, 3);
    Plan("marked", ControlTypeCheckbox, 0, 0x11, Cond, W.CheckBox(Question(0x11, 1), 0, true), 1);
    W.SuppressIf();  // a nested scope inside the checkbox's scope holds the marker
    W.Op(EFI_IFR_FALSE_OP);
    W.Guid(kMarkerGuid);
    // These three ENDs close, in order, the inner SUPPRESS_IF, the checkbox and the outer
    // SUPPRESS_IF. The marker is thus two scopes deep when seen from outside the checkbox, and a
    // walk that stopped at the first END or ignored nesting would lose track of where the checkbox
    // ends.
    W.End();
    W.End();
    W.End();
    // A plain checkbox: the marker only comes after its scope's END.
    Plan("plain", ControlTypeCheckbox, 0, 0x12, -1, W.CheckBox(Question(0x12, 2), 0, true), 1);
    // Gives the plain checkbox a scope with something in it, so the walk has to find the END and
    // stop there before it meets the marker that follows.
    W.Default(0, IfrValue::Boolean(false));
    W.End();
    W.Guid(kMarkerGuid);
    // GRAYOUT_IF EQ_ID_VAL_LIST(special, 7 8): a numeric tested against the special store.
    Cond = W.GrayOutIf();
    // Question 0x20 is defined only later, on form 2, so resolving this condition means searching
    // beyond the control's own page.
    W.EqIdValList(0x20, {7, 8});
    // The callback mark is set in both places: in the question header of the IFR and in the
    // control's Flags. The value takes bytes 4 and 5 of variable 0. The limit of 100 plays no part
    // in a reload, where the tests expect 0x1234 to arrive in the cache unchanged.
    Plan("numeric", ControlTypeNumeric, 0, 0x13, Cond,
         W.Numeric(Question(0x13, 4, EFI_IFR_FLAG_CALLBACK), EFI_IFR_NUMERIC_SIZE_2, 0, 100, 1), 1,
         CONTROL_FLAG_INTERACTIVE);
    W.End();
    W.End();
    // SUPPRESS_IF EQ_ID_VAL(mode, 1) then GRAYOUT_IF EQ_ID_VAL(special, 9): the second
    // condition scope names the special store.
    Cond = W.SuppressIf();
    W.EqIdVal(0x10, 1);
    W.GrayOutIf();
    W.EqIdVal(0x20, 9);
    // Cond is the offset of the outer SUPPRESS_IF, so two condition scopes lie between
    // ConditionScope and Opcode. The date fills bytes 8 to 11: a two-byte year, then month and
    // day.
    Plan("date", ControlTypeDate, 0, 0x14, Cond, W.Date(Question(0x14, 8), QF_DATE_STORAGE_NORMAL), 1);
    W.End();
    W.End();
    Plan("vtime", ControlTypeTime, 0, 0x18, -1, W.Time(Question(0x18, 12), QF_TIME_STORAGE_NORMAL), 1);
    // This question and the next two keep their values in the clock or the alarm, so their offset
    // 0 does not refer to stored data, although "mode" really lives there.
    Plan("rtime", ControlTypeTime, 0, 0x15, -1, W.Time(Question(0x15, 0), QF_TIME_STORAGE_TIME), 1);
    Plan("rdate", ControlTypeDate, 0, 0x16, -1, W.Date(Question(0x16, 0), QF_DATE_STORAGE_TIME), 1);
    Plan("wdate", ControlTypeDate, 0, 0x19, -1, W.Date(Question(0x19, 0), QF_DATE_STORAGE_WAKEUP), 1);
    // Four containers at most but only three options: the storage width follows the first number,
    // the comparison on reload the second. Its bytes 12 to 15 overlap "vtime", so a test should
    // work with one of the two at a time.
    Plan("list", ControlTypeOrderedList, 0, 0x17, -1, W.OrderedList(Question(0x17, 12), 4), 1);
    W.OneOfOption(0x30, 0, IfrValue::U8(1));
    W.OneOfOption(0x31, 0, IfrValue::U8(2));
    W.OneOfOption(0x32, 0, IfrValue::U8(3));
    W.End();
    W.End();  // form 1
    W.Form(2, 4);
    Plan("special", ControlTypeOneOf, 1, 0x20, -1, W.OneOf(Question(0x20, 0), EFI_IFR_NUMERIC_SIZE_1), 2);
    W.OneOfOption(0x22, 0, IfrValue::U8(7));
    W.End();
    W.End();  // form 2
    W.End();  // formset
    Package = hiibuild::FormPackage(W.Finish());
  }

  // The order of the calls is significant: a plan's position becomes its control's index in the
  // blob and fixes its place in the page's list. "numeric" is the fourth plan, hence position 3 on
  // page 1.
  void Plan(const std::string &Name, UINT16 Type, UINT32 Variable, UINT16 QuestionId, long Condition, long Opcode,
            UINT16 Page, UINT32 Flags = 0) {
    Plans.push_back({Name, Type, Variable, QuestionId, Condition, Opcode, Page, Flags});
  }

  // Lays out the tables as flat byte buffers, each table starting with a count and 32-bit offsets
  // to its records, and then points the engine's globals at them. The globals are set last,
  // because a vector that still grows may move its storage.
  void BuildModel() {
    // Controls, 64 bytes each.
    Blob.assign(Plans.size() * sizeof(SetupControl), 0);
    for (size_t I = 0; I < Plans.size(); I++) {
      SetupControl *C = reinterpret_cast<SetupControl *>(Blob.data() + I * sizeof(SetupControl));
      const ControlPlan &Plan = Plans[I];
      C->HiiHandle = reinterpret_cast<UINT64>(FormSetHandle);
      C->VariableIndex = Plan.Variable;
      C->QuestionId = Plan.QuestionId;
      C->Type = Plan.Type;
      C->Page = Plan.Page;
      C->DestinationPage = CONTROL_NO_DESTINATION;
      C->Flags = Plan.Flags;
      // The control holds an absolute address, not an offset; the 4 skips the package header in
      // front of the IFR stream. Package must therefore not be resized or reassigned once the
      // model is built.
      C->Opcode = reinterpret_cast<UINT64>(Package.data() + 4 + Plan.Opcode);
      C->ConditionScope = Plan.Condition >= 0 ? reinterpret_cast<UINT64>(Package.data() + 4 + Plan.Condition) : 0;
      Index[Plan.Name] = I;
    }
    // Pages 0 (root), 1, 2 of the handle, 3 with a zero handle holding a copy of page 1's list.
    std::vector<std::vector<UINT32>> PageControls(4);
    for (size_t I = 0; I < Plans.size(); I++) {
      // Page lists hold byte offsets into the control blob, not indices: the control at index 3 is
      // entered as 3 * 64 = 192.
      PageControls[Plans[I].Page].push_back(static_cast<UINT32>(I * sizeof(SetupControl)));
    }
    PageControls[3] = PageControls[1];
    // Reserves 20 bytes, the count and four offsets, which are filled in after the loop. The first
    // record therefore starts at offset 20.
    Pages.assign(4 + 4 * 4, 0);
    std::vector<UINT32> Offsets;
    for (UINT32 P = 0; P < 4; P++) {
      // Taken before the record is appended, so the current size is where the record will begin.
      // Records differ in length with their control count, so the offsets cannot be computed from
      // the page number.
      Offsets.push_back(static_cast<UINT32>(Pages.size()));
      // Each record is built in a buffer of its own and then copied, so the Page pointer stays
      // valid when Pages reallocates on insert.
      std::vector<UINT8> Record(SetupPageSize(static_cast<UINT32>(PageControls[P].size())), 0);
      SetupPage *Page = reinterpret_cast<SetupPage *>(Record.data());
      // Page 0 and page 3 get a zero handle. Page 3 lists the same controls as page 1, so any
      // difference in a look-up between the two comes from the handle.
      Page->HiiHandle = (P == 1 || P == 2) ? reinterpret_cast<UINT64>(FormSetHandle) : 0;
      Page->PageNumber = static_cast<UINT16>(P);
      Page->FormId = static_cast<UINT16>(P);
      Page->ControlCount = static_cast<UINT32>(PageControls[P].size());
      if (!PageControls[P].empty()) {
        std::memcpy(Record.data() + sizeof(SetupPage), PageControls[P].data(), 4 * PageControls[P].size());
      }
      Pages.insert(Pages.end(), Record.begin(), Record.end());
    }
    UINT32 Count = 4;
    std::memcpy(Pages.data(), &Count, 4);
    std::memcpy(Pages.data() + 4, Offsets.data(), 16);

    // Variables.
    Variables.assign(4 + 4 * 2 + 2 * sizeof(SetupVariable), 0);
    UINT32 VarCount = 2;
    std::memcpy(Variables.data(), &VarCount, 4);
    const char16_t *Names[2] = {u"Test", u"Special"};
    const EFI_GUID *Guids[2] = {&kPlainGuid, &kSpecialGuid};
    for (UINT32 V = 0; V < 2; V++) {
      // Variable records have a fixed size, so their offsets follow directly: 12 bytes of count
      // and two offsets, then one record after the other.
      UINT32 Offset = 12 + V * static_cast<UINT32>(sizeof(SetupVariable));
      std::memcpy(Variables.data() + 4 + 4 * V, &Offset, 4);
      SetupVariable *Var = reinterpret_cast<SetupVariable *>(Variables.data() + Offset);
      Var->Guid = *Guids[V];
      // Copies the terminator too, at two bytes per character: "Test" takes 2 * (4 + 1) = 10
      // bytes. The rest of the name field stays zero from the assign.
      std::memcpy(Var->Name, Names[V], 2 * (std::char_traits<char16_t>::length(Names[V]) + 1));
      // The same attributes that Store passes to SetVariable.
      Var->Attributes = 7;
      Var->VarStoreId = 1 + V;
      Var->Flags = SETUP_VARIABLE_EFI;
      Var->HiiHandle = reinterpret_cast<UINT64>(FormSetHandle);
      // Just enough for the highest byte in use, offset 15, the last container of "list".
      Var->Size = 16;
    }
    // Special-control table: one record, the special store's GUID.
    Specials.assign(4 + 4 + sizeof(SpecialControlRecord), 0);
    UINT32 One = 1;
    UINT32 RecordOffset = 8;
    std::memcpy(Specials.data(), &One, 4);
    std::memcpy(Specials.data() + 4, &RecordOffset, 4);
    std::memcpy(Specials.data() + 8, &kSpecialGuid, sizeof(EFI_GUID));

    Entry = FormSetEntry{};
    Entry.FormPackage = Package.data();
    Entry.HiiHandle = FormSetHandle;
    // Pages begins with its own offset table, so the data base and the page table are the same
    // address.
    SetupDataBase = Pages.data();
    PageTable = reinterpret_cast<OffsetTable *>(Pages.data());
    ControlBlob = Blob.data();
    VariableTable = reinterpret_cast<OffsetTable *>(Variables.data());
    SpecialControlTable = reinterpret_cast<OffsetTable *>(Specials.data());
    FormSetList = &Entry;
    FormSetCount = 1;
    // One slot for each of the two variables; TearDown releases the array.
    CurrentValues = AllocVarCacheArray(2);
    ASSERT_NE(CurrentValues, nullptr);
  }

  // Returns a pointer into the blob, not a copy, so a test can change the control the engine sees.
  // An unknown name throws from at().
  SetupControl *Control(const std::string &Name) {
    return reinterpret_cast<SetupControl *>(Blob.data() + Index.at(Name) * sizeof(SetupControl));
  }

  // The stored bytes of variable 0 ("Test") in NVRAM and in the cache.
  void Store(const std::vector<UINT8> &Bytes) {
    // The variable becomes exactly as long as the vector, which lets a test store one shorter than
    // the model's 16 bytes. A failing ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"Test"), const_cast<EFI_GUID *>(&kPlainGuid), 7, Bytes.size(),
                                const_cast<UINT8 *>(Bytes.data())),
              EFI_SUCCESS);
  }
  void Cache(const std::vector<UINT8> &Bytes) {
    // Writes from offset 0 of variable 0 and covers only the bytes given, so a test has to pad
    // with leading bytes to reach its question.
    ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, 0, 0, Bytes.size(), const_cast<UINT8 *>(Bytes.data())),
              EFI_SUCCESS);
  }
  std::vector<UINT8> Cached(UINTN Offset, UINTN Width) {
    std::vector<UINT8> Bytes(Width);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(GetVariableValue(0, Offset, Width, Bytes.data(), FALSE), EFI_SUCCESS);
    return Bytes;
  }
  // Counts matches in the emulator's call log, so a test should switch the log on before the calls
  // it wants counted.
  size_t ClockCalls(const std::string &Service) {
    size_t Count = 0;
    for (const emu::CallRecord &Call : P().Calls()) {
      Count += Call.Service == Service;
    }
    return Count;
  }

  // The browser actions the driver was called with, in order.
  std::vector<EFI_BROWSER_ACTION> CallbackActions() {
    std::vector<EFI_BROWSER_ACTION> Actions;
    for (const emu::EmuConfigDriver::CallbackRecord &Call : Driver->Callbacks()) Actions.push_back(Call.Action);
    return Actions;
  }

  std::unique_ptr<emu::HiiServices> Hii;
  std::unique_ptr<emu::EmuConfigDriver> Driver;
  EFI_HII_HANDLE FormSetHandle = nullptr;
  std::vector<ControlPlan> Plans;
  std::map<std::string, size_t> Index;
  Bytes Package;
  std::vector<UINT8> Blob, Pages, Variables, Specials;
  FormSetEntry Entry{};
};

// Does not check its arguments: the tests use it to build impossible dates as well. Fields that
// are not set here stay zero.
EFI_TIME MakeTime(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour = 0, UINT8 Minute = 0, UINT8 Second = 0) {
  EFI_TIME Time{};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.Second = Second;
  Time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return Time;
}

// ---------------------------------------------------------------------------
// Storage widths

TEST_F(ControlValueTest, StorageWidthsFollowTheControlTypeAndItsOperation) {
  EXPECT_EQ(GetControlStorageWidth(Control("mode")), 1u);
  EXPECT_EQ(GetControlStorageWidth(Control("numeric")), 2u);
  EXPECT_EQ(GetControlStorageWidth(Control("plain")), 1u);
  EXPECT_EQ(GetControlStorageWidth(Control("date")), 4u);
  EXPECT_EQ(GetControlStorageWidth(Control("rtime")), 3u);
  // Four one-byte containers, although the list has only three options.
  EXPECT_EQ(GetControlStorageWidth(Control("list")), 4u);  // the maximum container count
  // This control has no opcode at all, so its width can only come from the type.
  SetupControl Text{};
  Text.Type = ControlTypeText;
  EXPECT_EQ(GetControlStorageWidth(&Text), 2u);
  Text.Type = ControlTypeSubtitle;
  EXPECT_EQ(GetControlStorageWidth(&Text), 0u);
}

// ---------------------------------------------------------------------------
// Dates and times in the varstore

TEST_F(ControlValueTest, AVarstoreDateIsReadIntoTheDateFieldsOnly) {
  Cache({0, 0, 0, 0, 0, 0, 0, 0, 0xE9, 0x07, 6, 15});  // 2025-06-15 at offset 8
  // Filled with odd values beforehand, so that a field the read should leave alone can be told
  // from one it cleared.
  EFI_TIME Time = MakeTime(1, 1, 1, 11, 22, 33);
  ASSERT_EQ(GetDateTimeValue(Control("date"), &Time), EFI_SUCCESS);
  EXPECT_EQ(Time.Year, 2025);
  EXPECT_EQ(Time.Month, 6);
  EXPECT_EQ(Time.Day, 15);
  EXPECT_EQ(Time.Hour, 11);  // left as it was
  EXPECT_EQ(Time.Second, 33);
}

TEST_F(ControlValueTest, AVarstoreDateKeepsTheStoredFieldsForOutOfRangeMonthsAndDays) {
  // The rule checked: a value above the upper limit is replaced by the stored one, or by 1 if that
  // is above the limit too, while 0 passes through. In the second row month 13 is refused, the
  // stored 14 is no better, and 1 is written.
  struct Case {
    UINT8 StoredMonth, StoredDay, Month, Day, WantMonth, WantDay;
  } Cases[] = {
      {6, 15, 13, 20, 6, 20},   // month 13 keeps the stored month
      {14, 15, 13, 20, 1, 20},  // ... or 1 when the stored one is invalid too
      {6, 15, 0, 0, 0, 0},      // month and day 0 are written unchanged
      {6, 15, 3, 32, 3, 15},    // day 32 keeps the stored day
      {6, 40, 3, 32, 3, 1},
  };
  for (const Case &C : Cases) {
    Cache({0, 0, 0, 0, 0, 0, 0, 0, 0xE9, 0x07, C.StoredMonth, C.StoredDay});
    EFI_TIME Time = MakeTime(2030, C.Month, C.Day);
    ASSERT_EQ(SetDateTimeValue(Control("date"), &Time), EFI_SUCCESS);
    // The year is always the new one: 2030 is 0x07EE, stored low byte first.
    EXPECT_EQ(Cached(8, 4), (std::vector<UINT8>{0xEE, 0x07, C.WantMonth, C.WantDay}))
        << "month " << int(C.Month) << " day " << int(C.Day);
  }
}

TEST_F(ControlValueTest, AVarstoreTimeKeepsTheStoredFieldsForOutOfRangeValues) {
  Cache({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30});
  // Hour 24 and minute 60 are each one past the limit, so the stored 10 and 20 stay, while second
  // 5 is accepted. Fields are judged one by one, and the zero date does not matter to a time
  // question.
  EFI_TIME Time = MakeTime(0, 0, 0, 24, 60, 5);
  ASSERT_EQ(SetDateTimeValue(Control("vtime"), &Time), EFI_SUCCESS);
  EXPECT_EQ(Cached(12, 3), (std::vector<UINT8>{10, 20, 5}));
  Cache({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99, 99, 99});
  // With the stored 99s out of range as well, each field falls back to 0, not to 1 as months and
  // days do.
  Time = MakeTime(0, 0, 0, 25, 61, 62);
  ASSERT_EQ(SetDateTimeValue(Control("vtime"), &Time), EFI_SUCCESS);
  EXPECT_EQ(Cached(12, 3), (std::vector<UINT8>{0, 0, 0}));
}

// ---------------------------------------------------------------------------
// The real-time clock and the wakeup alarm

TEST_F(ControlValueTest, ARealTimeClockDateIsWrittenToTheClockAndReadBack) {
  // A leap day, so the date check must know leap years. Hour and minute are expected back too: a
  // clock date carries the whole time, unlike a varstore date, which touches only the date fields.
  EFI_TIME Time = MakeTime(2024, 2, 29, 8, 30, 0);
  ASSERT_EQ(SetDateTimeValue(Control("rdate"), &Time), EFI_SUCCESS);
  EFI_TIME Back{};
  ASSERT_EQ(GetDateTimeValue(Control("rdate"), &Back), EFI_SUCCESS);
  EXPECT_EQ(Back.Year, 2024);
  EXPECT_EQ(Back.Month, 2);
  EXPECT_EQ(Back.Day, 29);
  EXPECT_EQ(Back.Hour, 8);
  EXPECT_EQ(Back.Minute, 30);
}

TEST_F(ControlValueTest, TheClockIsNeverHandedADateItCannotHold) {
  EFI_TIME Before = P().RtcTime();
  P().SetCallLogEnabled(true);
  // Covers each limit in turn, including the length of the month (April 31), February 29 outside a
  // leap year, and time fields, which count even though both controls are dates.
  const EFI_TIME Bad[] = {
      MakeTime(2024, 0, 10), MakeTime(2024, 13, 10), MakeTime(2024, 5, 0), MakeTime(2024, 4, 31),
      MakeTime(2023, 2, 29), MakeTime(2024, 5, 5, 24), MakeTime(2024, 5, 5, 1, 60), MakeTime(2024, 5, 5, 1, 1, 60),
  };
  for (const EFI_TIME &Time : Bad) {
    EXPECT_EQ(SetDateTimeValue(Control("rdate"), &Time), EFI_INVALID_PARAMETER)
        << Time.Year << "-" << int(Time.Month) << "-" << int(Time.Day);
    EXPECT_EQ(SetDateTimeValue(Control("wdate"), &Time), EFI_INVALID_PARAMETER);
  }
  // The refusal has to come before the firmware is called, not from the firmware's own answer.
  EXPECT_EQ(ClockCalls("SetTime"), 0u);
  EXPECT_EQ(ClockCalls("SetWakeupTime"), 0u);
  EFI_TIME After = P().RtcTime();
  EXPECT_EQ(After.Month, Before.Month);
  EXPECT_EQ(After.Day, Before.Day);
  // A date the clock can hold goes through.
  EFI_TIME Good = MakeTime(2024, 12, 31);
  EXPECT_EQ(SetDateTimeValue(Control("rdate"), &Good), EFI_SUCCESS);
  // Also shows that the log was recording, which gives the zero counts above their meaning.
  EXPECT_EQ(ClockCalls("SetTime"), 1u);
}

TEST_F(ControlValueTest, AWakeupDateSetsAndEnablesTheAlarm) {
  EFI_TIME Time = MakeTime(2026, 1, 2, 3, 4, 5);
  ASSERT_EQ(SetDateTimeValue(Control("wdate"), &Time), EFI_SUCCESS);
  // Setting the date alone is enough to arm the alarm; no separate step is expected from the
  // caller.
  EXPECT_TRUE(P().WakeupEnabled());
  EXPECT_EQ(P().WakeupTime().Day, 2);
  EFI_TIME Back{};
  ASSERT_EQ(GetDateTimeValue(Control("wdate"), &Back), EFI_SUCCESS);
  EXPECT_EQ(Back.Month, 1);
}

TEST_F(ControlValueTest, StorageKindThreeIsNotSupported) {
  // Patches the opcode in place, where the control's address already points. Past the 4-byte
  // package header, byte 13 of a date opcode is its flags, behind 2 bytes of opcode header and 11
  // of question header. 0x30 sets both storage bits, which is none of the three defined kinds.
  Package[4 + Plans[Index.at("rdate")].Opcode + 13] = 0x30;
  EFI_TIME Time = MakeTime(2024, 1, 1);
  EXPECT_EQ(GetDateTimeValue(Control("rdate"), &Time), EFI_UNSUPPORTED);
  EXPECT_EQ(SetDateTimeValue(Control("rdate"), &Time), EFI_UNSUPPORTED);
}

// ---------------------------------------------------------------------------
// Reload

TEST_F(ControlValueTest, AChangedStoredValueReplacesTheCachedOneWithoutACallback) {
  Store({0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Cache({0, 0, 0, 0, 0x01, 0x00});
  // Stored 0x1234 differs from cached 0x0001, so the cache takes the stored bytes. The question is
  // interactive, yet a changed value does not lead to a RETRIEVE.
  ASSERT_EQ(ReloadControlValue(Control("numeric")), EFI_SUCCESS);
  EXPECT_EQ(Cached(4, 2), (std::vector<UINT8>{0x34, 0x12}));
  EXPECT_TRUE(Driver->Callbacks().empty());
}

TEST_F(ControlValueTest, AnUnchangedInteractiveQuestionAsksItsDriverToRetrieve) {
  Store({0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Cache({0, 0, 0, 0, 0x34, 0x12});
  ASSERT_EQ(ReloadControlValue(Control("numeric")), EFI_SUCCESS);
  ASSERT_EQ(Driver->Callbacks().size(), 1u);
  EXPECT_EQ(Driver->Callbacks()[0].Action, EFI_BROWSER_ACTION_RETRIEVE);
  EXPECT_EQ(Driver->Callbacks()[0].QuestionId, 0x13);
  // The driver is handed the current value, read low byte first from 0x34, 0x12.
  EXPECT_EQ(Driver->Callbacks()[0].ValueIn.u16, 0x1234);
  // A question without CALLBACK is not asked.
  ASSERT_EQ(ReloadControlValue(Control("mode")), EFI_SUCCESS);
  EXPECT_EQ(Driver->Callbacks().size(), 1u);
}

TEST_F(ControlValueTest, ASignalledRefreshReloadsTheValueAndTellsAnInteractiveDriver) {
  Store({0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Cache({0, 0, 0, 0, 0x01, 0x00});
  // Makes the driver accept the CHANGING call, so that the CHANGED call can be expected after it.
  Driver->SetDefaultCallbackStatus(EFI_SUCCESS);
  RunRefreshedControl(Control("numeric"));
  EXPECT_EQ(Cached(4, 2), (std::vector<UINT8>{0x34, 0x12}));
  EXPECT_EQ(CallbackActions(), (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED}));
  // The first callback already carries the new value, so the reload has to happen before the
  // driver is told.
  EXPECT_EQ(Driver->Callbacks()[0].ValueIn.u16, 0x1234);
}

TEST_F(ControlValueTest, AClockTimeIsNeverComparedOnReload) {
  Store(std::vector<UINT8>(16, 0x55));
  Cache(std::vector<UINT8>(16, 0));
  // With store and cache different and the flag set, a comparison would show up either as new
  // cache bytes or as a callback. Neither may happen.
  Control("rtime")->Flags |= CONTROL_FLAG_INTERACTIVE;
  EXPECT_EQ(ReloadControlValue(Control("rtime")), EFI_SUCCESS);
  EXPECT_EQ(Cached(0, 3), (std::vector<UINT8>{0, 0, 0}));
  EXPECT_TRUE(Driver->Callbacks().empty());
  // A varstore time is.
  EXPECT_EQ(ReloadControlValue(Control("vtime")), EFI_SUCCESS);
  EXPECT_EQ(Cached(12, 3), (std::vector<UINT8>{0x55, 0x55, 0x55}));
}

TEST_F(ControlValueTest, AnOrderedListComparesElementWidthTimesOptionCount) {
  Store({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 9});
  Cache(std::vector<UINT8>(16, 0));
  ASSERT_EQ(ReloadControlValue(Control("list")), EFI_SUCCESS);
  // The comparison covers 3 options * 1 byte = 3 bytes. The stored 9 in the fourth container is
  // left out, and the cached 0 stays.
  EXPECT_EQ(Cached(12, 4), (std::vector<UINT8>{3, 1, 2, 0}));  // three 1-byte options
}

TEST_F(ControlValueTest, AStoreShorterThanTheValueLeavesTheCacheAlone) {
  Store({1, 2, 3, 4});  // the numeric lives at offset 4
  Cache({0, 0, 0, 0, 7, 7});
  // Bytes 4 and 5 do not exist in a 4-byte variable. That counts as success with nothing to do: no
  // error, no cache change and no RETRIEVE, even for an interactive question.
  EXPECT_EQ(ReloadControlValue(Control("numeric")), EFI_SUCCESS);
  EXPECT_EQ(Cached(4, 2), (std::vector<UINT8>{7, 7}));
  EXPECT_TRUE(Driver->Callbacks().empty());
}

// ---------------------------------------------------------------------------
// Look-ups

TEST_F(ControlValueTest, QuestionsAreFoundByIdAmongThePagesQuestionControls) {
  UINT32 Position = 99;
  ASSERT_EQ(FindControlIndexByQuestionId(1, 0x13, &Position), EFI_SUCCESS);
  // The position counts within the page's list: "mode", "marked" and "plain" come first.
  EXPECT_EQ(Position, 3u);
  EXPECT_EQ(FindControlIndexByQuestionId(1, 0x20, &Position), EFI_NOT_FOUND);  // on page 2
  // The model has only pages 0 to 3, so an unknown page number must end in "not found" and not in
  // a read past the table.
  EXPECT_EQ(FindControlIndexByQuestionId(9, 0x13, &Position), EFI_NOT_FOUND);
}

TEST_F(ControlValueTest, CheckboxesAreMarkedOnlyByTheGuidInsideTheirScope) {
  EXPECT_EQ(ClassifyCheckbox(Control("marked")), ControlTypeMarkedCheckbox);
  EXPECT_EQ(ClassifyCheckbox(Control("plain")), ControlTypeCheckbox);
}

TEST_F(ControlValueTest, ACheckboxScopeThatRunsOffItsPackageIsNotReadPastTheEnd) {
  // Cut the package right after the marked checkbox's opcode: its scope never closes.
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(Control("marked")->Opcode);
  // The low seven bits of the second byte are the opcode's length; the top bit says that it opens
  // a scope and has to be masked off.
  std::vector<UINT8> Cut(Op, Op + (Op[1] & 0x7F));
  Cut.push_back(EFI_IFR_GUID_OP);
  Cut.push_back(18);  // claims 18 bytes, only 2 there
  EXPECT_EQ(ClassifyCheckboxOpcode(Cut.data(), Cut.data() + Cut.size()), ControlTypeCheckbox);
  // A zero length would never advance the walk, so it has to be treated as the end.
  Cut[Cut.size() - 1] = 0;  // a length of 0 ends the walk too
  EXPECT_EQ(ClassifyCheckboxOpcode(Cut.data(), Cut.data() + Cut.size()), ControlTypeCheckbox);
}

TEST_F(ControlValueTest, TheTestedQuestionIsFoundWithOrWithoutANot) {
  // Index 0 is also the answer when nothing is found, so the "numeric" line, which expects 1, is
  // the one that shows a successful search.
  EXPECT_EQ(FindConditionVariableIndex(Control("marked")), 0u);    // SUPPRESS_IF NOT EQ_ID_VAL(mode): var 0
  EXPECT_EQ(FindConditionVariableIndex(Control("numeric")), 1u);   // GRAYOUT_IF EQ_ID_VAL_LIST(special) on page 2
  EXPECT_EQ(FindConditionVariableIndex(Control("plain")), 0u);     // no condition
  // A page with a zero handle finds nothing.
  SetupControl Copy = *Control("numeric");
  // Same control and same condition; only the page differs. The result drops from 1 to 0 because
  // the page's handle is zero.
  Copy.Page = 3;
  EXPECT_EQ(FindConditionVariableIndex(&Copy), 0u);
}

TEST_F(ControlValueTest, TheConditionValueComesFromTheScopeThatTestsASpecialStore) {
  SpecialControlRecord *Record = nullptr;
  // EQ_ID_VAL_LIST: its first value.
  EXPECT_EQ(GetConditionValue(Control("numeric"), &Record), 7);
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(std::memcmp(&Record->VarStoreGuid, &kSpecialGuid, sizeof(EFI_GUID)), 0);
  // The first scope tests an ordinary store; the next one (before the operation) is used.
  Record = nullptr;
  // The SUPPRESS_IF tests "mode", whose GUID is not in the special-control table, so the search
  // goes on to the GRAYOUT_IF and returns its 9.
  EXPECT_EQ(GetConditionValue(Control("date"), &Record), 9);
  EXPECT_NE(Record, nullptr);
  // No special store: nothing.
  EXPECT_EQ(GetConditionValue(Control("marked"), &Record), CONDITION_VALUE_NONE);
  // Record still held the pointer from the "date" call, so the look-up itself must clear it when
  // it finds nothing.
  EXPECT_EQ(Record, nullptr);
  EXPECT_EQ(GetConditionValue(Control("plain"), &Record), CONDITION_VALUE_NONE);
}

// ---------------------------------------------------------------------------
// Clones

TEST_F(ControlValueTest, ACloneCarriesTheConditionAndOperationWithRoomForEntries) {
  SetupControl *C = Control("numeric");
  // The old addresses and bytes are saved first, because the clone redirects the control's own
  // pointers.
  const UINT8 *OldOp = reinterpret_cast<const UINT8 *>(C->Opcode);
  const UINT8 *OldCond = reinterpret_cast<const UINT8 *>(C->ConditionScope);
  // The condition is taken to be everything from its scope up to the operation. Here that is a
  // 2-byte GRAYOUT_IF and a 10-byte EQ_ID_VAL_LIST with two values, 12 bytes in all.
  size_t CondBytes = static_cast<size_t>(OldOp - OldCond);
  std::vector<UINT8> Op(OldOp, OldOp + (OldOp[1] & 0x7F));
  std::vector<UINT8> Cond(OldCond, OldCond + CondBytes);

  UINT8 *Copy = CloneControlIfr(3, C);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(C->ConditionScope), Copy);
  // The operation must follow the condition without a gap, since look-ups walk from ConditionScope
  // until they reach Opcode.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(C->Opcode), Copy + CondBytes);
  EXPECT_EQ(std::vector<UINT8>(Copy, Copy + CondBytes), Cond);
  EXPECT_EQ(std::vector<UINT8>(Copy + CondBytes, Copy + CondBytes + Op.size()), Op);
  // Room for three 28-byte entries behind the operation: write them all.
  std::memset(Copy + CondBytes + Op.size(), 0xAB, 3 * CLONED_IFR_ENTRY_SIZE);
  // The look-ups work on the copy.
  EXPECT_EQ(GetConditionValue(C, nullptr), 7);
  // The caller owns the clone. From here on the control's ConditionScope and Opcode point to freed
  // memory, so the control must not be used again.
  FreeAndNull(reinterpret_cast<VOID **>(&Copy));
}

}  // namespace
