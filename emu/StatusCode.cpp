// The Status Code Runtime protocol: every reported code is recorded.
#include <cstring>

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Stores each reported status code as a record in the instance's StatusCodes list, with its own
// copy of the extra data, so a record does not depend on the caller's buffer.
constexpr size_t kMaxStatusData = 64 * 1024;

}  // namespace

static EFI_STATUS EFIAPI ScReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                            const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("ReportStatusCode", Hex(Type) + " " + Hex(Value));
  }
  // The flag tells a missing caller id from one that is all zero.
  StatusCodeRecord Record{Type, Value, Instance, CallerId != nullptr, CallerId != nullptr ? *CallerId : EFI_GUID{}, {}};
  if (Data != nullptr) {
    size_t Size = static_cast<size_t>(Data->HeaderSize) + Data->Size;
    // Size covers header and payload: 20 + 8 copies 28 bytes. Data with a short header or over the
    // limit is dropped, but the record is kept.
    if (Data->HeaderSize >= sizeof(EFI_STATUS_CODE_DATA) && Size <= kMaxStatusData) {
      const auto *Bytes = reinterpret_cast<const UINT8 *>(Data);
      Record.Data.assign(Bytes, Bytes + Size);
    }
  }
  I.StatusCodes.push_back(std::move(Record));
  return EFI_SUCCESS;
}

void FillStatusCodeProtocol(EFI_STATUS_CODE_PROTOCOL *Proto) { Proto->ReportStatusCode = ScReportStatusCode; }

const std::vector<StatusCodeRecord> &Platform::StatusCodes() const { return impl_->StatusCodes; }

}  // namespace emu
