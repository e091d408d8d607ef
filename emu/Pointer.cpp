/*
 * Emulates a pointer device: a text script or Push fills a queue of reports, and the protocol's
 * Refresh moves them one at a time into the current report that GetPosition and GetStateCode
 * return. Protocol calls enter through static thunks, which recover the device from the protocol
 * pointer, log and count the call, then forward it. The getters don't advance the queue, so a
 * reader must call Refresh first to see a new report.
 */
#include "emu/Pointer.h"

#include <cstdlib>
#include <sstream>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

constexpr UINT64 kPointerMagic = 0x52544E5050554D45ULL;  // "EMUPPNTR"

// The cast works because Proto is the first member of Block, so both share one address. The null
// test comes first, so Magic is read only through a non-null pointer.
PointerDevice *Owner(POINTER_DEVICE_PROTOCOL *This) {
  auto *B = reinterpret_cast<PointerDevice::Block *>(This);
  return This != nullptr && B->Magic == kPointerMagic ? B->Owner : nullptr;
}

// Logging precedes the check, so a null or foreign This leaves a log entry but no count. Counting
// precedes the thunks' argument checks, so GetPosition with a null X still counts under 6.
PointerDevice *Called(POINTER_DEVICE_PROTOCOL *This, size_t Member, const char *Name) {
  Services::Cur().Log(Name);
  PointerDevice *D = Owner(This);
  if (D != nullptr) {
    D->Count(Member);
  }
  return D;
}

// N is both the counter index and the number in the log name, so it must match the slot the
// constructor assigns it to.
template <size_t N>
EFI_STATUS EFIAPI PdPlain(POINTER_DEVICE_PROTOCOL *This) {
  static const std::string Name = "PointerDevice.Member" + std::to_string(N);
  return Called(This, N, Name.c_str()) != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI PdRefresh(POINTER_DEVICE_PROTOCOL *This) {
  PointerDevice *D = Called(This, 1, "PointerDevice.Refresh");
  return D != nullptr ? D->Refresh() : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI PdSetRange(POINTER_DEVICE_PROTOCOL *This, UINT32 Left, UINT32 Top, UINT32 Width, UINT32 Height) {
  PointerDevice *D = Called(This, 2, "PointerDevice.SetRange");
  return D != nullptr ? D->SetRange(Left, Top, Width, Height) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI PdGetPosition(POINTER_DEVICE_PROTOCOL *This, UINT32 *X, UINT32 *Y, UINT32 *Z) {
  PointerDevice *D = Called(This, 6, "PointerDevice.GetPosition");
  return D != nullptr ? D->GetPosition(X, Y, Z) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI PdSetMode(POINTER_DEVICE_PROTOCOL *This, UINT32 Mode) {
  PointerDevice *D = Called(This, 8, "PointerDevice.SetMode");
  return D != nullptr ? D->SetMode(Mode) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI PdGetStateCode(POINTER_DEVICE_PROTOCOL *This, UINT32 *Code) {
  PointerDevice *D = Called(This, 9, "PointerDevice.GetStateCode");
  return D != nullptr ? D->GetStateCode(Code) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI PdSetIndicator(POINTER_DEVICE_PROTOCOL *This, UINT32 Value) {
  PointerDevice *D = Called(This, 16, "PointerDevice.SetIndicator");
  return D != nullptr ? D->SetIndicator(Value) : EFI_INVALID_PARAMETER;
}

// A BOOLEAN has no room for an error status, so an unrecognised This reads as not busy.
BOOLEAN EFIAPI PdIsBusy(POINTER_DEVICE_PROTOCOL *This) {
  PointerDevice *D = Called(This, 19, "PointerDevice.IsBusy");
  return D != nullptr ? D->IsBusy() : FALSE;
}

bool ParseButton(const std::string &Text, UINT32 *Code) {
  static const std::pair<const char *, UINT32> kNames[] = {
      {"none", 0},
      {"primary", POINTER_STATE_PRIMARY},
      {"secondary", POINTER_STATE_SECONDARY},
      {"tertiary", POINTER_STATE_TERTIARY},
      {"wheelup", POINTER_STATE_WHEEL_UP},
      {"wheeldown", POINTER_STATE_WHEEL_DOWN},
  };
  for (const auto &Name : kNames) {
    if (Text == Name.first) {
      *Code = Name.second;
      return true;
    }
  }
  char *End = nullptr;
  unsigned long Value = std::strtoul(Text.c_str(), &End, 10);
  // strtoul stops at the first character it can't use, so the End test rejects "12x". The range
  // test keeps the cast from turning 4294967296 into 0.
  if (Text.empty() || *End != '\0' || Value > 0xFFFFFFFFUL) {
    return false;
  }
  *Code = static_cast<UINT32>(Value);
  return true;
}

bool ParseNumber(const std::string &Text, UINT32 *Value) {
  char *End = nullptr;
  unsigned long V = std::strtoul(Text.c_str(), &End, 10);
  if (Text.empty() || *End != '\0' || V > 0xFFFFFFFFUL) {
    return false;
  }
  *Value = static_cast<UINT32>(V);
  return true;
}

bool IsWheel(UINT32 Code) { return Code == POINTER_STATE_WHEEL_UP || Code == POINTER_STATE_WHEEL_DOWN; }

}  // namespace

bool ParsePointerScript(const std::string &Script, std::vector<PointerReport> *Reports, std::string *Error) {
  std::istringstream In(Script);
  std::string Token;
  std::vector<PointerReport> Out;
  UINT64 Delay = 0;
  while (In >> Token) {
    if (Token.rfind("wait:", 0) == 0) {
      UINT32 Ms = 0;
      if (!ParseNumber(Token.substr(5), &Ms)) {
        if (Error != nullptr) *Error = "bad wait: " + Token;
        return false;
      }
      // One millisecond is 10000 units of 100 ns. Waits add up until a report takes them: "wait:5
      // wait:10 3,4" gives that report a delay of 150000. Widening first avoids a 32-bit overflow.
      Delay += static_cast<UINT64>(Ms) * 10000;
      continue;
    }
    std::vector<std::string> Parts;
    std::string Part;
    std::istringstream Fields(Token);
    while (std::getline(Fields, Part, ',')) {
      Parts.push_back(Part);
    }
    PointerReport R;
    if ((Parts.size() != 2 && Parts.size() != 3) || !ParseNumber(Parts[0], &R.X) || !ParseNumber(Parts[1], &R.Y) ||
        (Parts.size() == 3 && !ParseButton(Parts[2], &R.Code))) {
      if (Error != nullptr) *Error = "bad pointer report: " + Token;
      return false;
    }
    R.DelayBefore100ns = Delay;
    Delay = 0;
    Out.push_back(R);
  }
  // Appending waits until the whole script has parsed, so an error in the last token leaves the
  // caller's vector as it was.
  Reports->insert(Reports->end(), Out.begin(), Out.end());
  return true;
}

PointerDevice::PointerDevice(Platform &Owner) : owner_(Owner) {
  block_.Magic = kPointerMagic;
  block_.Owner = this;
  auto &P = block_.Proto;
  P.Reserved0 = PdPlain<0>;
  P.Refresh = PdRefresh;
  P.SetRange = PdSetRange;
  P.Resume = PdPlain<3>;
  P.Suspend = PdPlain<4>;
  P.Reserved5 = PdPlain<5>;
  P.GetPosition = PdGetPosition;
  P.Reserved7 = PdPlain<7>;
  P.SetMode = PdSetMode;
  P.GetStateCode = PdGetStateCode;
  P.Reserved10 = PdPlain<10>;
  P.Reserved11 = PdPlain<11>;
  P.Release = PdPlain<12>;
  P.Reserved13 = PdPlain<13>;
  P.Reserved14 = PdPlain<14>;
  P.Reserved15 = PdPlain<15>;
  P.SetIndicator = PdSetIndicator;
  P.Reserved17 = PdPlain<17>;
  P.Reserved18 = PdPlain<18>;
  P.IsBusy = PdIsBusy;
  P.EndOfPass = PdPlain<20>;
  // The first report's delay counts from the device's creation, not from virtual time zero.
  lastTaken_ = owner_.Now();
}

bool PointerDevice::Script(const std::string &Text, std::string *Error) {
  std::vector<PointerReport> Reports;
  if (!ParsePointerScript(Text, &Reports, Error)) {
    return false;
  }
  for (const auto &R : Reports) {
    queue_.push_back(R);
  }
  return true;
}

void PointerDevice::Push(UINT32 X, UINT32 Y, UINT32 Code, UINT64 DelayBefore100ns) {
  PointerReport R;
  R.X = X;
  R.Y = Y;
  R.Code = Code;
  R.DelayBefore100ns = DelayBefore100ns;
  queue_.push_back(R);
}

// Leaves the queue and lastTaken_ alone, so a scripted report that is due still replaces these
// values at the next Refresh.
void PointerDevice::SetCurrent(UINT32 X, UINT32 Y, UINT32 Code) {
  x_ = X;
  y_ = Y;
  code_ = Code;
}

EFI_STATUS PointerDevice::Refresh() {
  UINT64 Now = owner_.Now();
  // The delay runs from when the previous report was taken, not from when this one was queued.
  // With lastTaken_ at 1000000 and a delay of 150000, a Refresh at 1149999 takes nothing and one
  // at 1150000 takes the report.
  if (!queue_.empty() && Now - lastTaken_ >= queue_.front().DelayBefore100ns) {
    const PointerReport R = queue_.front();
    queue_.pop_front();
    x_ = R.X;
    y_ = R.Y;
    code_ = R.Code;
    lastTaken_ = Now;
  } else if (IsWheel(code_)) {
    code_ = 0;  // the notch was reported once
  }
  return EFI_SUCCESS;
}

// The range is only recorded; reported positions are neither clipped nor scaled to it.
EFI_STATUS PointerDevice::SetRange(UINT32 Left, UINT32 Top, UINT32 Width, UINT32 Height) {
  range_ = {Left, Top, Width, Height};
  return EFI_SUCCESS;
}

EFI_STATUS PointerDevice::GetPosition(UINT32 *X, UINT32 *Y, UINT32 *Z) const {
  if (X == nullptr || Y == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *X = x_;
  *Y = y_;
  if (Z != nullptr) {
    *Z = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS PointerDevice::SetMode(UINT32 Mode) {
  mode_ = Mode;
  return EFI_SUCCESS;
}

EFI_STATUS PointerDevice::GetStateCode(UINT32 *Code) const {
  if (Code == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Code = code_;
  return EFI_SUCCESS;
}

EFI_STATUS PointerDevice::SetIndicator(UINT32 Value) {
  indicator_ = Value;
  return EFI_SUCCESS;
}

EFI_HANDLE Platform::AddPointerDevice() {
  Impl &I = *impl_;
  // Holding each device through a unique_ptr keeps its address fixed when the container grows; the
  // installed protocol pointer and Block.Owner depend on that.
  I.PointerDevices.push_back(std::make_unique<PointerDevice>(*this));
  PointerDevice &D = *I.PointerDevices.back();
  EFI_HANDLE Handle = nullptr;
  I.InstallOne(&Handle, &gPointerDeviceProtocolGuid, D.Protocol(), true);
  D.SetHandle(Handle);
  return Handle;
}

PointerDevice *Platform::Pointer(size_t Index) {
  auto &Devices = impl_->PointerDevices;
  return Index < Devices.size() ? Devices[Index].get() : nullptr;
}

}  // namespace emu
