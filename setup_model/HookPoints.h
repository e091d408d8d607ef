// The hook ids and their hook points: what every layer calls to run a hook. The table that
// decides which members run (boot/HookTable.h) and the hook points themselves
// (boot/HookTable.cpp) live with the module entry; code below the boot side includes only
// this header.
#ifndef SETUP_MODEL_HOOK_POINTS_H
#define SETUP_MODEL_HOOK_POINTS_H

#include "efi/Uefi.h"
#include "setup_model/InputTypes.h"

typedef UINT64 HookId;

static constexpr HookId HookEndId                = 0xffff0000ULL;
static constexpr HookId HookPostLogo             = 0xffff0001ULL;
static constexpr HookId HookPostPassword         = 0xffff0002ULL;
static constexpr HookId HookSetupEntry           = 0xffff0003ULL;
static constexpr HookId HookProceedToBoot        = 0xffff0004ULL;
static constexpr HookId HookEngineInit           = 0xffff0005ULL;
static constexpr HookId HookHandshakeStart       = 0xffff0006ULL;
static constexpr HookId HookMapKey               = 0xffff0007ULL;
static constexpr HookId HookPollPostKeys         = 0xffff0008ULL;
static constexpr HookId HookBeforeLegacyBoot     = 0xffff0009ULL;
static constexpr HookId HookAfterLegacyBoot      = 0xffff000aULL;
static constexpr HookId HookBeforeEfiBoot        = 0xffff000bULL;
static constexpr HookId HookAfterEfiBoot         = 0xffff000cULL;
static constexpr HookId HookAfterSave            = 0xffff000dULL;
static constexpr HookId HookAfterLoadDefaults    = 0xffff000eULL;
static constexpr HookId HookPostWaitIdle         = 0xffff000fULL;
static constexpr HookId HookReserved10           = 0xffff0010ULL;
static constexpr HookId HookReserved11           = 0xffff0011ULL;
static constexpr HookId HookReserved12           = 0xffff0012ULL;
static constexpr HookId HookReserved13           = 0xffff0013ULL;
static constexpr HookId HookEncodePassword       = 0xffff0014ULL;
static constexpr HookId HookGetColors            = 0xffff0015ULL;
static constexpr HookId HookInvalidKey           = 0xffff0016ULL;
static constexpr HookId HookAfterRestoreSnapshot = 0xffff0017ULL;
static constexpr HookId HookDefaultsReady        = 0xffff0018ULL;
static constexpr HookId HookAfterDiscard         = 0xffff0019ULL;
static constexpr HookId HookValueChanged         = 0xffff001aULL;
static constexpr HookId HookBootPopup            = 0xffff001bULL;
static constexpr HookId HookBootMenu             = 0xffff001cULL;
static constexpr HookId HookLoadDefaults         = 0xffff001dULL;
static constexpr HookId HookBeforeReset          = 0xffff001eULL;
static constexpr HookId HookMapPointer           = 0xffff001fULL;
static constexpr HookId HookBootOverride         = 0xffff0020ULL;
static constexpr HookId HookPostScreenReady      = 0xffff0021ULL;
static constexpr HookId HookGuiStart             = 0xffff0022ULL;
static constexpr HookId HookPostScreenRedrawn    = 0xffff0023ULL;
static constexpr HookId HookReserved24           = 0xffff0024ULL;
static constexpr HookId HookTextPostScreen       = 0xffff0025ULL;
static constexpr HookId HookGuiStartLate         = 0xffff0026ULL;
static constexpr HookId HookReserved27           = 0xffff0027ULL;

static constexpr HookId HookFirstId = HookPostLogo;
static constexpr HookId HookLastId  = HookReserved27;
static constexpr UINTN  HookIdCount = (UINTN)(HookLastId - HookFirstId + 1);  // 39

// Hook points, one per id; each runs its chain of the built-in table with its default.

VOID RunHookPostLogo(VOID);                        // default DrawPostLogos
UINT8 RunPostPasswordHook(VOID);                   // true: restore the saved screen; default CheckPowerOnPassword
VOID RunHookSetupEntry(VOID);                      // default CheckSetupPassword
VOID RunHookProceedToBoot(VOID);
VOID RunHookEngineInit(VOID);                      // default ResetPostScreenState
VOID RunHookHandshakeStart(VOID);
ActionCode MapKeyToAction(const KeyStroke *Key);  // default MapKeyToActionDefault
// Also the notify function of the post-key timers: (Event, notify context) arrive as
// (Context, Argument).
VOID EFIAPI RunPollPostKeysHook(VOID *Context, VOID *Argument);  // default PollPostKeys
VOID RunHookBeforeLegacyBoot(VOID);
VOID RunHookAfterLegacyBoot(VOID);
VOID RunHookBeforeEfiBoot(VOID);                   // default CancelPostKeyEvent
VOID RunHookAfterEfiBoot(VOID);
VOID RunHookAfterSave(VOID);
VOID RunHookAfterLoadDefaults(VOID);
VOID RunHookPostWaitIdle(VOID);
UINT64 RunHookReserved10(VOID *Object);
UINT64 RunHookReserved11(VOID *Object);
UINT64 RunHookReserved12(VOID *Object);
UINT64 RunHookReserved13(VOID *Object);
VOID RunHookEncodePassword(CHAR16 *Password, UINTN ByteLength);  // default EncodePasswordDefault
EFI_STATUS GetEngineColors(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5, UINT8 *C6, UINT8 *C7,
                           UINT8 *C8, UINT8 *C9, UINT8 *C10, UINT8 *C11, UINT8 *C12, UINT8 *C13, UINT8 *C14,
                           UINT8 *C15);            // default GetEngineColorsDefault
VOID RunHookInvalidKey(VOID);
VOID RunHookAfterRestoreSnapshot(VOID);
VOID RunHookDefaultsReady(VOID);
VOID RunHookAfterDiscard(VOID);
VOID RunHookValueChanged(VOID);
VOID RunHookBootPopup(VOID);                       // default ShowTextBootPopup
VOID RunHookBootMenu(VOID);                        // default BootChosenThenRest
VOID RunHookLoadDefaults(VOID *DefaultsCache, VOID *Message);  // default LoadDefaultsDefault
VOID RunHookBeforeReset(VOID);
ActionCode MapPointerToAction(PointerPayload *Pointer);  // default MapPointerToActionDefault
VOID RunHookBootOverride(VOID);
VOID RunHookPostScreenReady(VOID);
VOID RunHookGuiStart(VOID);                        // default ApplyFormSetPolicy
VOID RunHookPostScreenRedrawn(VOID);
VOID RunHookReserved24(VOID *Context, UINTN Argument);
VOID RunHookTextPostScreen(VOID);
VOID RunHookGuiStartLate(VOID);
VOID RunHookReserved27(VOID);

// While paused, the post-key poll (the default member of HookPollPostKeys,
// boot/PostHotKeys.cpp) reads no key; the other members still run: the keys typed ahead of a
// password prompt belong to the password, not to the post keys.
VOID PausePostKeyRead(BOOLEAN Paused);

#endif  // SETUP_MODEL_HOOK_POINTS_H
