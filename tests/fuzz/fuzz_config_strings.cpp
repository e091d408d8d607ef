// HII configuration strings: the driver's checks and value decoders, its Config Access over
// whole variables (request and answer), and the emulated Config Routing's block conversions.
// The first byte chooses the path; the rest is UCS-2 text (a terminator is added).
#include <cstring>
#include <string>

#include "efi/Protocol/HiiConfig.h"
#include "emu/VariableStore.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/ConfigString.h"
#include "setup_model/HelperLib.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const EFI_GUID kVariableGuid = {0x5EED0001, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The driver's checks and decoders.
void DriverDecoders(CHAR16 *Text, UINT8 Width) {
  (void)ValidateConfigString(Text, FALSE);
  (void)ValidateConfigString(Text, TRUE);
  UINT8 *Buffer = (UINT8 *)PoolAllocZeroed(4);
  UINTN BufferSize = Buffer != nullptr ? 4 : 0;
  if (Buffer != nullptr && ParseConfigValue(&Buffer, &BufferSize, Text) == EFI_SUCCESS) {
    (void)ParseNameValue(&Buffer, &BufferSize, Text, Width);
  }
  FreeAndNull((VOID **)&Buffer);
  EFI_HANDLE Handle = nullptr;
  (void)DecodeConfigPath(Text, &Handle);
}

void CheckProgress(const CHAR16 *Text, size_t Length, const EFI_STRING Progress) {
  if (Progress != nullptr && (Progress < Text || Progress > Text + Length)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  if (In.Body.size() < 2) return 0;
  UINT8 Mode = In.Body[0] % 5;
  UINT8 Width = In.Body[1];
  std::u16string Source = fuzz::TextOf(In.Body.data() + 2, In.Body.size() - 2);
  emu::HiiServices &Hii = fuzz::SharedHii();
  emu::Platform &P = fuzz::SharedPlatform();
  // The variable the driver's Config Access reads and writes, as at the start of every run.
  P.Variables().Set(u"Var1", kVariableGuid, 7, fuzz::Bytes(16, 0x5A));
  fuzz::Run R(In);
  // A pool copy of the text, so reads past its terminator are caught.
  CHAR16 *Text = (CHAR16 *)PoolAllocZeroed((Source.size() + 1) * sizeof(CHAR16));
  if (Text == nullptr) return 0;
  CopyBytes(Text, Source.data(), Source.size() * sizeof(CHAR16));
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Hii.ConfigRouting();
  EFI_STRING Progress = nullptr;
  EFI_STRING Result = nullptr;
  switch (Mode) {
    case 0:
      DriverDecoders(Text, Width);
      break;
    case 1: {
      UINT8 Block[64];
      std::memset(Block, 0xA5, sizeof(Block));
      UINTN BlockSize = Width % (sizeof(Block) + 1);
      (void)Routing->ConfigToBlock(Routing, Text, Block, &BlockSize, &Progress);
      CheckProgress(Text, Source.size(), Progress);
      break;
    }
    case 2: {
      UINT8 Block[64];
      for (UINTN I = 0; I < sizeof(Block); I++) Block[I] = (UINT8)I;
      (void)Routing->BlockToConfig(Routing, Text, Block, Width % (sizeof(Block) + 1), &Result, &Progress);
      CheckProgress(Text, Source.size(), Progress);
      break;
    }
    case 3:
      (void)VariableConfigExtract(nullptr, Text, &Progress, &Result);
      CheckProgress(Text, Source.size(), Progress);
      break;
    case 4:
      (void)VariableConfigRoute(nullptr, Text, &Progress);
      CheckProgress(Text, Source.size(), Progress);
      break;
  }
  if (Result != nullptr) FreeAndNull((VOID **)&Result);
  FreeAndNull((VOID **)&Text);
  return 0;
}
