// Runtime services: variables, the real-time clock, the wakeup alarm and reset.
#include <cstring>

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Backs the UEFI runtime service table with state kept in Platform::Impl. A call enters through a
// static thunk, which finds the current instance with Services::Cur(), logs the call and works on
// the variable store, the clock fields or the reset state. The clock is a base time plus the
// emulated ticks since it was set, so setting it moves the base and leaves Clock alone. A reset
// that takes effect leaves by an exception, not by a return. The Platform members at the end give
// the host access to the same state.
constexpr INT64 kSecondsPerDay = 86400;

// Days since 1900-01-01 of a civil date (proleptic Gregorian).
INT64 DaysFromCivil(INT64 Year, unsigned Month, unsigned Day) {
  // Years are counted from March, so a leap day comes last and one formula fits the month lengths.
  // 1900-01-01 becomes year 1899, month index 10.
  Year -= Month <= 2;
  const INT64 Era = (Year >= 0 ? Year : Year - 399) / 400;
  const unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
  const unsigned DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // An era is 400 years or 146097 days, and 719468 days lead from 0000-03-01 to 1970-01-01. For
  // 1900-01-01 this is 4 * 146097 + 109513 - 719468 + 25567 = 0.
  return Era * 146097 + static_cast<INT64>(DayOfEra) - 719468 + 25567;  // 25567: 1900-01-01 .. 1970-01-01
}

// Inverse of DaysFromCivil: day 0 shifts to 693901, which is era 4, day 109513 of the era, year
// 299 and day 306 of that year, so 1900-01-01.
void CivilFromDays(INT64 Days, INT64 *Year, unsigned *Month, unsigned *Day) {
  Days += 719468 - 25567;
  const INT64 Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const unsigned DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  // Leap days are taken out before the division. The last day of an era, 146096, gives 145999 /
  // 365 = 399; undivided by leap days it would give year 400.
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  *Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  *Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  *Year = static_cast<INT64>(YearOfEra) + Era * 400 + (*Month <= 2);
}

// Month must be 1 to 12, since it indexes the table. February has 28 days in 1900 and 29 in 2000.
unsigned DaysInMonth(unsigned Year, unsigned Month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month == 2 && Leap ? 29 : kDays[Month - 1];
}

bool ValidTime(const EFI_TIME &T) {
  // The month range is tested before DaysInMonth runs, so the short circuit keeps its table index
  // valid.
  if (T.Year < 1900 || T.Year > 9999 || T.Month < 1 || T.Month > 12 || T.Day < 1 ||
      T.Day > DaysInMonth(T.Year, T.Month) || T.Hour > 23 || T.Minute > 59 || T.Second > 59 ||
      T.Nanosecond > 999999999U) {
    return false;
  }
  // The zone is an offset in minutes, up to a day either way, or the marker for no zone.
  if (T.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (T.TimeZone < -1440 || T.TimeZone > 1440)) {
    return false;
  }
  return (T.Daylight & ~3) == 0;
}

}  // namespace

EFI_TIME Platform::Impl::CurrentTime() const {
  // Clock ticks are 100 ns, 10,000,000 to the second.
  UINT64 Elapsed = Clock - RtcBaseAt;
  UINT64 Nanos = static_cast<UINT64>(RtcBaseNanos) + (Elapsed % 10000000ULL) * 100;
  // Nanos can reach almost two seconds, so its carry is added here before the remainder is taken.
  // A base of 999999900 ns plus one tick gives one more second and 0 ns.
  INT64 Seconds = RtcBaseSeconds + static_cast<INT64>(Elapsed / 10000000ULL) + static_cast<INT64>(Nanos / 1000000000ULL);
  Nanos %= 1000000000ULL;
  INT64 Days = Seconds / kSecondsPerDay;
  INT64 InDay = Seconds % kSecondsPerDay;
  INT64 Year = 0;
  unsigned Month = 0;
  unsigned Day = 0;
  CivilFromDays(Days, &Year, &Month, &Day);
  EFI_TIME T{};
  T.Year = static_cast<UINT16>(Year);
  T.Month = static_cast<UINT8>(Month);
  T.Day = static_cast<UINT8>(Day);
  T.Hour = static_cast<UINT8>(InDay / 3600);
  // With InDay 45296 the hour is 12, the minute 754 % 60 = 34 and the second 56.
  T.Minute = static_cast<UINT8>(InDay / 60 % 60);
  T.Second = static_cast<UINT8>(InDay % 60);
  T.Nanosecond = static_cast<UINT32>(Nanos);
  // Zone and daylight are returned as they were set; they do not shift the time.
  T.TimeZone = RtcTimeZone;
  T.Daylight = RtcDaylight;
  return T;
}

// Does no range checks of its own: the date must already be a real one, as ValidTime ensures for
// RtSetTime.
void Platform::Impl::SetRtc(const EFI_TIME &T) {
  RtcBaseSeconds = DaysFromCivil(T.Year, T.Month, T.Day) * kSecondsPerDay + T.Hour * 3600 + T.Minute * 60 + T.Second;
  RtcBaseNanos = T.Nanosecond % 1000000000U;
  // Ties the new base to the present tick, so CurrentTime starts from zero elapsed time. Keeping
  // the old value would add the earlier run time to the new setting.
  RtcBaseAt = Clock;
  RtcTimeZone = T.TimeZone;
  RtcDaylight = T.Daylight;
}

// Does not return. The request is stored before the throw so that the Platform getters can report
// it after the stack has unwound.
void Platform::Impl::Reset(EFI_RESET_TYPE Type, EFI_STATUS Status) {
  ResetWanted = true;
  ResetKind = Type;
  ResetCode = Status;
  throw ResetException(Type, Status);
}

// --- Thunks

static std::string NameArg(const CHAR16 *Name) {
  std::u16string Text;
  if (Name == nullptr || !ReadUcs2Name(Name, 256, &Text)) {
    return "(bad name)";
  }
  std::string Out;
  for (char16_t C : Text) {
    Out += C < 0x80 ? static_cast<char>(C) : '?';
  }
  return Out;
}

static EFI_STATUS EFIAPI RtGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                       VOID *Data) {
  auto &I = Services::Cur();
  // The store runs before the log line, because the line includes the resulting status.
  EFI_STATUS Status = I.Vars.GetVariable(Name, Guid, Attributes, DataSize, Data);
  if (I.LogOn) {
    I.Log("GetVariable", NameArg(Name) + " " + StatusName(Status));
  }
  return Status;
}

static EFI_STATUS EFIAPI RtGetNextVariableName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) {
  auto &I = Services::Cur();
  I.Log("GetNextVariableName");
  return I.Vars.GetNextVariableName(NameSize, Name, Guid);
}

static EFI_STATUS EFIAPI RtSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                                       VOID *Data) {
  auto &I = Services::Cur();
  EFI_STATUS Status = I.Vars.SetVariable(Name, Guid, Attributes, DataSize, Data);
  if (I.LogOn) {
    // A 16-bit value (BootCurrent, BootNext) is shown too.
    std::string Value;
    if (DataSize == 2 && Data != nullptr) {
      UINT16 Word = 0;
      // Copied by bytes, since Data need not be aligned for a 16-bit read.
      std::memcpy(&Word, Data, 2);
      Value = " =" + Hex(Word);
    }
    I.Log("SetVariable", NameArg(Name) + " " + Hex(Attributes) + " " + std::to_string(DataSize) + " " +
                             StatusName(Status) + Value);
  }
  return Status;
}

static EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                                             UINT64 *MaximumVariable) {
  auto &I = Services::Cur();
  I.Log("QueryVariableInfo");
  return I.Vars.QueryVariableInfo(Attributes, MaximumStorage, Remaining, MaximumVariable);
}

static EFI_STATUS EFIAPI RtGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  auto &I = Services::Cur();
  I.Log("GetTime");
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Time = I.CurrentTime();
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = 50000000;
    // FALSE matches SetRtc, which keeps the nanoseconds it is given.
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI RtSetTime(EFI_TIME *Time) {
  auto &I = Services::Cur();
  I.Log("SetTime");
  // The null test comes first, so ValidTime is not handed a null reference. A rejected time leaves
  // the clock as it was.
  if (Time == nullptr || !ValidTime(*Time)) {
    return EFI_INVALID_PARAMETER;
  }
  I.SetRtc(*Time);
  return EFI_SUCCESS;
}

// Returns the alarm as stored, with Pending fixed at FALSE. All three pointers are required, and
// nothing is written if one is null.
static EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  auto &I = Services::Cur();
  I.Log("GetWakeupTime");
  if (Enabled == nullptr || Pending == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Enabled = I.WakeEnabled ? TRUE : FALSE;
  *Pending = FALSE;
  *Time = I.WakeTime;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("SetWakeupTime", Enable ? "enable" : "disable");
  }
  if (Enable) {
    if (Time == nullptr || !ValidTime(*Time)) {
      return EFI_INVALID_PARAMETER;
    }
    I.WakeTime = *Time;
  } else if (Time != nullptr) {
    if (!ValidTime(*Time)) {
      return EFI_INVALID_PARAMETER;
    }
    I.WakeTime = *Time;
  }
  // Set last, so a rejected time changes neither the alarm time nor its state.
  I.WakeEnabled = Enable != 0;
  return EFI_SUCCESS;
}

static VOID EFIAPI RtResetSystem(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize, VOID *Data) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("ResetSystem", std::to_string(Type) + " " + StatusName(Status));
  }
  (void)DataSize;
  (void)Data;
  // Simulated failures return to the caller without touching the reset state. After FailResets(2),
  // two calls return and the third throws through Reset.
  if (I.ResetFailuresLeft > 0) {
    I.ResetFailuresLeft--;
    I.FailedResets++;
    I.Log("ResetSystem", "did not take");
    return;
  }
  I.Reset(Type, Status);
}

static EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32 *HighCount) {
  auto &I = Services::Cur();
  I.Log("GetNextHighMonotonicCount");
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Steps the high half and clears the low half: 0x0000000100000005 becomes 0x0000000200000000,
  // and the caller gets 2. A high half of 0xFFFFFFFF wraps to 0.
  I.MonotonicCount = ((I.MonotonicCount >> 32) + 1) << 32;
  *HighCount = static_cast<UINT32>(I.MonotonicCount >> 32);
  return EFI_SUCCESS;
}

// Logged and refused, so addresses stay as they are; ConvertPointer and the two capsule services
// answer the same way.
static EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  Services::Cur().Log("SetVirtualAddressMap");
  return EFI_UNSUPPORTED;
}

static EFI_STATUS EFIAPI RtConvertPointer(UINTN, VOID **) {
  Services::Cur().Log("ConvertPointer");
  return EFI_UNSUPPORTED;
}

static EFI_STATUS EFIAPI RtUpdateCapsule(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) {
  Services::Cur().Log("UpdateCapsule");
  return EFI_UNSUPPORTED;
}

static EFI_STATUS EFIAPI RtQueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *) {
  Services::Cur().Log("QueryCapsuleCapabilities");
  return EFI_UNSUPPORTED;
}

// Sets the service pointers and nothing else; the table header is left to the caller.
void FillRuntimeServices(EFI_RUNTIME_SERVICES *Rt) {
  Rt->GetTime = RtGetTime;
  Rt->SetTime = RtSetTime;
  Rt->GetWakeupTime = RtGetWakeupTime;
  Rt->SetWakeupTime = RtSetWakeupTime;
  Rt->SetVirtualAddressMap = RtSetVirtualAddressMap;
  Rt->ConvertPointer = RtConvertPointer;
  Rt->GetVariable = RtGetVariable;
  Rt->GetNextVariableName = RtGetNextVariableName;
  Rt->SetVariable = RtSetVariable;
  Rt->GetNextHighMonotonicCount = RtGetNextHighMonotonicCount;
  Rt->ResetSystem = RtResetSystem;
  Rt->UpdateCapsule = RtUpdateCapsule;
  Rt->QueryCapsuleCapabilities = RtQueryCapsuleCapabilities;
  Rt->QueryVariableInfo = RtQueryVariableInfo;
}

// --- Platform members

VariableStore &Platform::Variables() { return impl_->Vars; }
bool Platform::LoadVariableFile(const std::string &Path) { return impl_->Vars.LoadFile(Path); }
bool Platform::SaveVariableFile(const std::string &Path) const { return impl_->Vars.SaveFile(Path); }
void Platform::SetRtcTime(const EFI_TIME &Time) { impl_->SetRtc(Time); }
EFI_TIME Platform::RtcTime() const { return impl_->CurrentTime(); }
bool Platform::WakeupEnabled() const { return impl_->WakeEnabled; }
EFI_TIME Platform::WakeupTime() const { return impl_->WakeTime; }
// ResetType and ResetStatus describe a requested reset once this is true.
bool Platform::ResetRequested() const { return impl_->ResetWanted; }
EFI_RESET_TYPE Platform::ResetType() const { return impl_->ResetKind; }
EFI_STATUS Platform::ResetStatus() const { return impl_->ResetCode; }
// Replaces the number of failures still to come; the tally of past failures is kept.
void Platform::FailResets(unsigned Count) { impl_->ResetFailuresLeft = Count; }
unsigned Platform::FailedResetCount() const { return impl_->FailedResets; }

}  // namespace emu
