// The demo board: the platform drivers of an AM4 desktop board as the setup
// sees them, each with its HII package list (forms and strings), its device
// path and its varstores with their initial contents. Every name, text and
// value of the board is our own.
//
// The board is data: each driver is written with the form builder of
// FormBuilder.h in a file of its own (BoardMain.cpp, BoardNetwork.cpp,
// BoardNvme.cpp); a new driver is one more builder and one more entry in
// DemoBoardDrivers() (DemoBoard.cpp). emu/board installs the drivers on an
// emulated platform; am4-board-dump writes their package lists to files.
#ifndef TOOLS_BOARD_DEMOBOARD_H
#define TOOLS_BOARD_DEMOBOARD_H

#include <string>
#include <utility>
#include <vector>

#include "efi/Uefi.h"

namespace board {

// The GUIDs of the board's formsets, stores and devices.
extern const EFI_GUID kMainFormSetGuid;      // the board's main setup formset
extern const EFI_GUID kSetupVariableGuid;    // "Setup", 452 bytes
extern const EFI_GUID kPasswordVariableGuid; // "XOVDUXSetup", 81 bytes
extern const EFI_GUID kNetworkFormSetGuid;
extern const EFI_GUID kNvmeFormSetGuid;
extern const EFI_GUID kFanRefreshEventGroupGuid;
extern const EFI_GUID kCheckboxMarkerGuid;  // a GUID opcode of this GUID in a CHECKBOX scope marks it

constexpr UINT16 kSetupVariableSize = 452;
constexpr UINT16 kPasswordVariableSize = 81;
constexpr EFI_VARSTORE_ID kResetRequestVarStoreId = 0xF017;

// Form ids of the main formset's top-level tabs.
enum MainFormId : EFI_FORM_ID {
  kFormMainContainer = 0x2711,
  kFormFavorites = 0x2713,
  kFormMain = 0x2714,
  kFormOcTweak = 0x2719,
  kFormAdvanced = 0x271A,
  kFormMonitor = 0x271D,
  kFormBoot = 0x271F,
  kFormTool = 0x2721,
  kFormExit = 0x2722,
};

struct BoardVarStore {
  enum class Kind { Buffer, Efi, NameValue };
  Kind            StoreKind = Kind::Buffer;
  EFI_VARSTORE_ID Id = 0;
  EFI_GUID        Guid{};
  std::string     Name;              // buffer and EFI stores (ASCII)
  UINT32          Attributes = 0;    // of the NVRAM variable (EFI stores, NVRAM-backed buffers)
  bool            InNvram = false;   // buffer store whose bytes live in the NVRAM variable (Name, Guid)
  std::vector<UINT8> Initial;        // buffer and EFI stores: initial bytes (Size bytes)
  // Name/value stores: {value name, initial bytes}.
  std::vector<std::pair<std::string, std::vector<UINT8>>> Values;
};

// A question with the CALLBACK flag: its driver answers CHANGING and CHANGED
// with EFI_SUCCESS and this action request on CHANGED.
struct InteractiveQuestion {
  EFI_QUESTION_ID            QuestionId = 0;
  EFI_BROWSER_ACTION_REQUEST ChangedRequest = 0;
};

struct PlatformDriver {
  std::string        Name;        // also the file name of its dumped package list
  EFI_GUID           DeviceGuid;  // the hardware vendor node of its device path
  EFI_GUID           FormSetGuid;
  std::vector<UINT8> PackageList;
  std::vector<BoardVarStore>        VarStores;
  std::vector<InteractiveQuestion> Interactive;
};

// The drivers of the demo board, built once (the main setup driver first).
const std::vector<PlatformDriver> &DemoBoardDrivers();

}  // namespace board

#endif  // TOOLS_BOARD_DEMOBOARD_H
