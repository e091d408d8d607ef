// Base UEFI types, status codes, GUIDs, time, events and the service tables.
//
// Written for this driver from the UEFI 2.x layouts. The same header serves the
// host build (Linux, LP64) and the firmware build (x86-64 UEFI, LLP64): every
// type here is fixed-width, and EFIAPI is the MS x64 calling convention in
// both, so a protocol member or notify function that lacks EFIAPI does not
// compile.
#ifndef EFI_UEFI_H
#define EFI_UEFI_H

// Gives the other protocol headers their common vocabulary and lays out the tables the firmware
// hands to an image. Control enters through an EFI_IMAGE_ENTRY_POINT, whose system table leads to
// the boot services, the runtime services and the consoles. Calls report an EFI_STATUS and return
// results through pointer arguments. The tables are found by byte offset, so member order and
// field widths are a binary contract, and the static asserts check selected points of it.
#define EFIAPI __attribute__((ms_abi))

#ifndef NULL
// nullptr also passes through a variadic call as a full 8-byte pointer, which the protocol list
// terminators below depend on.
#define NULL nullptr
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

typedef unsigned char      UINT8;
typedef unsigned short     UINT16;
typedef unsigned int       UINT32;
// long long is 8 bytes under both LP64 and LLP64, whereas long would shrink to 4 bytes in the
// firmware build.
typedef unsigned long long UINT64;
typedef signed char        INT8;
typedef short              INT16;
typedef int                INT32;
typedef long long          INT64;
// The same type as UINT64, so the compiler does not catch a mix-up between the two.
typedef unsigned long long UINTN;
typedef long long          INTN;
// A plain byte, not bool: storing 2 keeps 2, which is true in a condition yet unequal to TRUE.
// Test against zero rather than comparing with TRUE.
typedef UINT8              BOOLEAN;
typedef char               CHAR8;
// Matches u"" literals and stays a distinct type from UINT16. Such literals are const, so passing
// one to a CHAR16 * parameter needs a cast or a copy.
typedef char16_t           CHAR16;
typedef void               VOID;

static_assert(sizeof(UINT64) == 8 && sizeof(UINTN) == 8 && sizeof(INTN) == 8, "x86-64 only");
static_assert(sizeof(CHAR16) == 2, "CHAR16 is UCS-2");

#define TRUE  ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

typedef UINTN  EFI_STATUS;
typedef VOID  *EFI_HANDLE;
typedef VOID  *EFI_EVENT;
typedef UINTN  EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// The first three fields are stored as little-endian integers and Data4 as bytes in order, so a
// raw dump does not read like the printed form. Alignment is 4 here, which the status code data
// header relies on.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8  Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID layout");

// ---------------------------------------------------------------------------
// Status codes
#define EFI_ERROR_BIT   0x8000000000000000ULL
#define EFI_OEM_BIT     0x4000000000000000ULL
#define EFI_EXTRA_BIT   0x2000000000000000ULL
// Sets the top bit over a small code: EFIERR(14) is 0x800000000000000E.
#define EFIERR(a)       (EFI_ERROR_BIT | (UINT64)(a))
// Tests the top bit through the sign. EFI_NOT_FOUND is negative and counts as an error;
// EFI_WARN_DELETE_FAILURE is 2 and does not, so a caller that cares about warnings must compare
// with EFI_SUCCESS.
#define EFI_ERROR(a)    (((INTN)(EFI_STATUS)(a)) < 0)

#define EFI_SUCCESS                 0ULL
#define EFI_LOAD_ERROR              EFIERR(1)
#define EFI_INVALID_PARAMETER       EFIERR(2)
#define EFI_UNSUPPORTED             EFIERR(3)
#define EFI_BAD_BUFFER_SIZE         EFIERR(4)
#define EFI_BUFFER_TOO_SMALL        EFIERR(5)
#define EFI_NOT_READY               EFIERR(6)
#define EFI_DEVICE_ERROR            EFIERR(7)
#define EFI_WRITE_PROTECTED         EFIERR(8)
#define EFI_OUT_OF_RESOURCES        EFIERR(9)
#define EFI_VOLUME_CORRUPTED        EFIERR(10)
#define EFI_VOLUME_FULL             EFIERR(11)
#define EFI_NO_MEDIA                EFIERR(12)
#define EFI_MEDIA_CHANGED           EFIERR(13)
#define EFI_NOT_FOUND               EFIERR(14)
#define EFI_ACCESS_DENIED           EFIERR(15)
#define EFI_NO_RESPONSE             EFIERR(16)
#define EFI_NO_MAPPING              EFIERR(17)
#define EFI_TIMEOUT                 EFIERR(18)
#define EFI_NOT_STARTED             EFIERR(19)
#define EFI_ALREADY_STARTED         EFIERR(20)
#define EFI_ABORTED                 EFIERR(21)
#define EFI_ICMP_ERROR              EFIERR(22)
#define EFI_TFTP_ERROR              EFIERR(23)
#define EFI_PROTOCOL_ERROR          EFIERR(24)
#define EFI_INCOMPATIBLE_VERSION    EFIERR(25)
#define EFI_SECURITY_VIOLATION      EFIERR(26)
#define EFI_CRC_ERROR               EFIERR(27)
#define EFI_END_OF_MEDIA            EFIERR(28)
#define EFI_END_OF_FILE             EFIERR(31)
#define EFI_INVALID_LANGUAGE        EFIERR(32)
#define EFI_COMPROMISED_DATA        EFIERR(33)
#define EFI_IP_ADDRESS_CONFLICT     EFIERR(34)
#define EFI_HTTP_ERROR              EFIERR(35)

// Error codes from separate ranges: with the extra bit they start at 0xA000000000000000, with the
// OEM bit at 0xC000000000000000. EFI_ERROR is true for both, as the top bit is set.
#define EFI_INTERRUPT_PENDING       (EFI_ERROR_BIT | EFI_EXTRA_BIT | 0ULL)
#define EFI_REQUEST_UNLOAD_IMAGE    (EFI_ERROR_BIT | EFI_EXTRA_BIT | 1ULL)
#define EFI_NOT_AVAILABLE_YET       (EFI_ERROR_BIT | EFI_EXTRA_BIT | 2ULL)
#define EFI_DBE_EOF                 (EFI_ERROR_BIT | EFI_OEM_BIT | 1ULL)
#define EFI_DBE_BOF                 (EFI_ERROR_BIT | EFI_OEM_BIT | 2ULL)

// Warnings leave the top bit clear, so EFI_ERROR treats them as success. Their small numbers
// overlap those inside EFIERR: 2 here is a delete failure, while EFIERR(2) is an invalid
// parameter.
#define EFI_WARN_UNKNOWN_GLYPH      1ULL
#define EFI_WARN_DELETE_FAILURE     2ULL
#define EFI_WARN_WRITE_FAILURE      3ULL
#define EFI_WARN_BUFFER_TOO_SMALL   4ULL
#define EFI_WARN_STALE_DATA         5ULL
#define EFI_WARN_FILE_SYSTEM        6ULL
#define EFI_WARN_RESET_REQUIRED     7ULL
// Differs from EFI_INTERRUPT_PENDING by the clear error bit, so this one is a warning.
#define EFI_WARN_INTERRUPT_SOURCE_PENDING  (EFI_EXTRA_BIT | 0ULL)
#define EFI_WARN_INTERRUPT_SOURCE_QUIESCED (EFI_EXTRA_BIT | 1ULL)

// ---------------------------------------------------------------------------
// Time
struct EFI_TIME {
  UINT16 Year;
  UINT8  Month;
  UINT8  Day;
  UINT8  Hour;
  UINT8  Minute;
  UINT8  Second;
  // Fills the eighth byte, so that Nanosecond starts at offset 8 on its own alignment.
  UINT8  Pad1;
  UINT32 Nanosecond;
  // Minutes, from -1440 to 1440, or EFI_UNSPECIFIED_TIMEZONE for local time; 0x07FF is 2047 and so
  // cannot collide with a real offset.
  INT16  TimeZone;
  UINT8  Daylight;
  UINT8  Pad2;
};
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME layout");

#define EFI_UNSPECIFIED_TIMEZONE 0x07FF

struct EFI_TIME_CAPABILITIES {
  // Counts per second, so 1 means the clock ticks in whole seconds. Accuracy is an error rate in
  // millionths of a part per million.
  UINT32  Resolution;
  UINT32  Accuracy;
  BOOLEAN SetsToZero;
};

// ---------------------------------------------------------------------------
// Task priority levels and events
#define TPL_APPLICATION 4
// A higher level interrupts a lower one. Code at TPL_CALLBACK holds off other callbacks but can
// itself be interrupted by TPL_NOTIFY work.
#define TPL_CALLBACK    8
#define TPL_NOTIFY      16
#define TPL_HIGH_LEVEL  31

#define EVT_TIMER                         0x80000000U
#define EVT_RUNTIME                       0x40000000U
#define EVT_NOTIFY_WAIT                   0x00000100U
#define EVT_NOTIFY_SIGNAL                 0x00000200U
// EVT_NOTIFY_SIGNAL plus a low bit that selects the system event, so it is a complete type value
// and not a flag to combine with others.
#define EVT_SIGNAL_EXIT_BOOT_SERVICES     0x00000201U
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE 0x60000202U

// Runs at the NotifyTpl given when the event was created; Context is the pointer supplied there
// and has to stay valid until the event is closed.
typedef VOID (EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

// SetTimer counts in 100 ns units: a TriggerTime of 10000000 with TimerRelative fires once after a
// second, and with TimerPeriodic every second.
enum EFI_TIMER_DELAY : UINT32 { TimerCancel = 0, TimerPeriodic = 1, TimerRelative = 2 };

// ---------------------------------------------------------------------------
// Memory
enum EFI_MEMORY_TYPE : UINT32 {
  // Values follow from position, starting at 0, so EfiConventionalMemory is 7 and EfiMaxMemoryType
  // is 15. Inserting an entry would renumber those after it and break agreement with the firmware.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType
};

// Decides how AllocatePages reads *Memory on entry: ignored, taken as the highest acceptable
// address, or taken as the exact address.
enum EFI_ALLOCATE_TYPE : UINT32 { AllocateAnyPages, AllocateMaxAddress, AllocateAddress, MaxAllocateType };

// sizeof is 40 here, with 4 padding bytes after Type, but firmware may use larger entries. Step
// through a memory map by the DescriptorSize that GetMemoryMap returns, not by array indexing.
struct EFI_MEMORY_DESCRIPTOR {
  UINT32               Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS  VirtualStart;
  UINT64               NumberOfPages;
  UINT64               Attribute;
};

// ---------------------------------------------------------------------------
// Protocol handling
enum EFI_INTERFACE_TYPE : UINT32 { EFI_NATIVE_INTERFACE = 0 };

// Selects which other arguments of LocateHandle count: AllHandles uses neither key,
// ByRegisterNotify uses SearchKey and ByProtocol uses Protocol.
enum EFI_LOCATE_SEARCH_TYPE : UINT32 { AllHandles = 0, ByRegisterNotify = 1, ByProtocol = 2 };

#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL  0x00000001U
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL        0x00000002U
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL       0x00000004U
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008U
// Such an open is tracked, and a second driver asking for the same interface is refused until
// CloseProtocol; a GET_PROTOCOL open does not claim the interface.
#define EFI_OPEN_PROTOCOL_BY_DRIVER           0x00000010U
#define EFI_OPEN_PROTOCOL_EXCLUSIVE           0x00000020U

struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32     Attributes;
  UINT32     OpenCount;
};

// ---------------------------------------------------------------------------
// Variables
#define EFI_VARIABLE_NON_VOLATILE                          0x00000001U
// Required together with runtime access; a persistent variable that the operating system can read
// therefore carries 0x7.
#define EFI_VARIABLE_BOOTSERVICE_ACCESS                    0x00000002U
#define EFI_VARIABLE_RUNTIME_ACCESS                        0x00000004U
#define EFI_VARIABLE_HARDWARE_ERROR_RECORD                 0x00000008U
#define EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS 0x00000020U
#define EFI_VARIABLE_APPEND_WRITE                          0x00000040U

// ---------------------------------------------------------------------------
// Reset
enum EFI_RESET_TYPE : UINT32 { EfiResetCold, EfiResetWarm, EfiResetShutdown, EfiResetPlatformSpecific };

// ---------------------------------------------------------------------------
// Tables
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  // Covers HeaderSize bytes of the whole table, computed with this field set to zero. Code that
  // replaces a service pointer has to recompute it in the same way.
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER layout");

#define EFI_SYSTEM_TABLE_SIGNATURE       0x5453595320494249ULL
#define EFI_BOOT_SERVICES_SIGNATURE      0x56524553544f4f42ULL
#define EFI_RUNTIME_SERVICES_SIGNATURE   0x56524553544e5552ULL
// Major version in the upper half and minor in the lower, so 2.70 is 0x00020046 and revisions
// compare as plain integers.
#define EFI_2_70_SYSTEM_TABLE_REVISION   ((2U << 16) | 70U)

// Names alone suffice for the pointers below. The protocol headers include this one, so including
// them here would be circular.
struct EFI_DEVICE_PATH_PROTOCOL;
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
struct EFI_CAPSULE_HEADER;

// Each member is an 8-byte slot after the 24-byte header, so a new or reordered member would send
// later calls to the wrong service. The table may be used until ExitBootServices succeeds.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;

  // Returns the previous level, which must go back through RestoreTPL. NewTpl may not be below the
  // current level, and nested pairs unwind in reverse order.
  EFI_TPL (EFIAPI *RaiseTPL)(EFI_TPL NewTpl);
  VOID (EFIAPI *RestoreTPL)(EFI_TPL OldTpl);

  EFI_STATUS (EFIAPI *AllocatePages)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                     EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS (EFIAPI *FreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  // MapKey identifies this state of the map. A later allocation or free can change it, and
  // ExitBootServices then rejects the key, so fetch the map last and retry on failure.
  EFI_STATUS (EFIAPI *GetMemoryMap)(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                    UINTN *DescriptorSize, UINT32 *DescriptorVersion);
  EFI_STATUS (EFIAPI *AllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  EFI_STATUS (EFIAPI *FreePool)(VOID *Buffer);

  EFI_STATUS (EFIAPI *CreateEvent)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                   VOID *NotifyContext, EFI_EVENT *Event);
  EFI_STATUS (EFIAPI *SetTimer)(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  // Works at TPL_APPLICATION and stores in Index which event fired; at a higher level, poll with
  // CheckEvent.
  EFI_STATUS (EFIAPI *WaitForEvent)(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
  EFI_STATUS (EFIAPI *SignalEvent)(EFI_EVENT Event);
  EFI_STATUS (EFIAPI *CloseEvent)(EFI_EVENT Event);
  EFI_STATUS (EFIAPI *CheckEvent)(EFI_EVENT Event);

  // Handle is both input and output: pointing at a null handle makes the firmware create one and
  // store it there.
  EFI_STATUS (EFIAPI *InstallProtocolInterface)(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                                EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
  EFI_STATUS (EFIAPI *ReinstallProtocolInterface)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                                  VOID *NewInterface);
  EFI_STATUS (EFIAPI *UninstallProtocolInterface)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS (EFIAPI *HandleProtocol)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
  // Holds its place in the table; removing it would shift every later service by 8 bytes.
  VOID *Reserved;
  EFI_STATUS (EFIAPI *RegisterProtocolNotify)(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
  // BufferSize is in bytes, not handles: room for four handles is 32. LocateHandleBuffer allocates
  // instead and reports a count.
  EFI_STATUS (EFIAPI *LocateHandle)(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                    UINTN *BufferSize, EFI_HANDLE *Buffer);
  // Moves *DevicePath on to the part that the found handle does not cover, so pass a copy of the
  // pointer if the start is needed later.
  EFI_STATUS (EFIAPI *LocateDevicePath)(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                        EFI_HANDLE *Device);
  EFI_STATUS (EFIAPI *InstallConfigurationTable)(EFI_GUID *Guid, VOID *Table);

  // SourceBuffer may be null, in which case the image is read through DevicePath. On
  // EFI_SECURITY_VIOLATION the image is still loaded and its handle has to be released with
  // UnloadImage.
  EFI_STATUS (EFIAPI *LoadImage)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                 EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN SourceSize,
                                 EFI_HANDLE *ImageHandle);
  EFI_STATUS (EFIAPI *StartImage)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS (EFIAPI *Exit)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData);
  EFI_STATUS (EFIAPI *UnloadImage)(EFI_HANDLE ImageHandle);
  EFI_STATUS (EFIAPI *ExitBootServices)(EFI_HANDLE ImageHandle, UINTN MapKey);

  EFI_STATUS (EFIAPI *GetNextMonotonicCount)(UINT64 *Count);
  EFI_STATUS (EFIAPI *Stall)(UINTN Microseconds);
  // Timeout is in seconds, and zero turns the watchdog off.
  EFI_STATUS (EFIAPI *SetWatchdogTimer)(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData);

  // DriverImageHandle is a list ended by a null handle, unlike the single handle that
  // DisconnectController takes.
  EFI_STATUS (EFIAPI *ConnectController)(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
  EFI_STATUS (EFIAPI *DisconnectController)(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                            EFI_HANDLE ChildHandle);

  EFI_STATUS (EFIAPI *OpenProtocol)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle, UINT32 Attributes);
  EFI_STATUS (EFIAPI *CloseProtocol)(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                     EFI_HANDLE ControllerHandle);
  EFI_STATUS (EFIAPI *OpenProtocolInformation)(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                               EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                               UINTN *EntryCount);

  // The caller frees the array with FreePool, but the GUIDs its entries point to belong to the
  // firmware.
  EFI_STATUS (EFIAPI *ProtocolsPerHandle)(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                          UINTN *ProtocolBufferCount);
  EFI_STATUS (EFIAPI *LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                          UINTN *NoHandles, EFI_HANDLE **Buffer);
  EFI_STATUS (EFIAPI *LocateProtocol)(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  // Both take (GUID *, interface) pairs ended by a NULL GUID pointer.
  EFI_STATUS (EFIAPI *InstallMultipleProtocolInterfaces)(EFI_HANDLE *Handle, ...);
  // Variadic arguments are unchecked: a bare 0 as terminator is a 4-byte int, and the callee reads
  // 8 bytes. End the list with a real null pointer.
  EFI_STATUS (EFIAPI *UninstallMultipleProtocolInterfaces)(EFI_HANDLE Handle, ...);

  EFI_STATUS (EFIAPI *CalculateCrc32)(VOID *Data, UINTN DataSize, UINT32 *Crc32);

  VOID (EFIAPI *CopyMem)(VOID *Destination, VOID *Source, UINTN Length);
  VOID (EFIAPI *SetMem)(VOID *Buffer, UINTN Size, UINT8 Value);
  // With an EventGroup, signalling one event of the group notifies all its members.
  EFI_STATUS (EFIAPI *CreateEventEx)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                     const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event);
};
// Counts the 22 slots before LoadImage, Reserved included: 24 + 176 = 200. A member lost or added
// above shows up here at compile time.
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, LoadImage) == 24 + 22 * 8, "boot services order");
static_assert(__builtin_offsetof(EFI_BOOT_SERVICES, CreateEventEx) == 24 + 43 * 8, "boot services order");

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_STATUS (EFIAPI *GetTime)(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
  EFI_STATUS (EFIAPI *SetTime)(EFI_TIME *Time);
  EFI_STATUS (EFIAPI *GetWakeupTime)(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
  EFI_STATUS (EFIAPI *SetWakeupTime)(BOOLEAN Enable, EFI_TIME *Time);

  EFI_STATUS (EFIAPI *SetVirtualAddressMap)(UINTN MemoryMapSize, UINTN DescriptorSize, UINT32 DescriptorVersion,
                                            EFI_MEMORY_DESCRIPTOR *VirtualMap);
  // Meant for handlers of the virtual address change event, to rewrite stored pointers before the
  // new mapping takes effect.
  EFI_STATUS (EFIAPI *ConvertPointer)(UINTN DebugDisposition, VOID **Address);

  // DataSize is the capacity on entry and the actual size on return, so reset it before reusing it
  // in a loop.
  EFI_STATUS (EFIAPI *GetVariable)(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes,
                                   UINTN *DataSize, VOID *Data);
  // Begin with an empty name, then pass each returned name and GUID back unchanged to get the next
  // one, until EFI_NOT_FOUND.
  EFI_STATUS (EFIAPI *GetNextVariableName)(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid);
  // A plain write replaces the whole value, and a DataSize of zero deletes the variable unless
  // EFI_VARIABLE_APPEND_WRITE is set.
  EFI_STATUS (EFIAPI *SetVariable)(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                   VOID *Data);

  EFI_STATUS (EFIAPI *GetNextHighMonotonicCount)(UINT32 *HighCount);
  // Does not return to the caller, so anything to be saved must be written first.
  VOID (EFIAPI *ResetSystem)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);

  EFI_STATUS (EFIAPI *UpdateCapsule)(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                     EFI_PHYSICAL_ADDRESS ScatterGatherList);
  EFI_STATUS (EFIAPI *QueryCapsuleCapabilities)(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                                UINT64 *MaximumCapsuleSize, EFI_RESET_TYPE *ResetType);
  EFI_STATUS (EFIAPI *QueryVariableInfo)(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                         UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize);
};
static_assert(__builtin_offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 24 + 6 * 8, "runtime services order");
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 24 + 14 * 8, "runtime services size");

// One entry is 24 bytes; look a table up by comparing VendorGuid over NumberOfTableEntries
// entries.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  VOID    *VendorTable;
};

// The console handles, their protocols and BootServices are valid during boot services;
// RuntimeServices remains usable afterwards.
struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER                 Hdr;
  CHAR16                          *FirmwareVendor;
  UINT32                           FirmwareRevision;
  EFI_HANDLE                       ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *ConIn;
  EFI_HANDLE                       ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE                       StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES            *RuntimeServices;
  EFI_BOOT_SERVICES               *BootServices;
  UINTN                            NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE         *ConfigurationTable;
};
// The UINT32 FirmwareRevision at offset 32 is padded to 40, then three 8-byte members lead to 64.
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, ConOut) == 64, "system table layout");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, BootServices) == 96, "system table layout");
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120, "system table layout");

typedef EFI_STATUS (EFIAPI *EFI_IMAGE_ENTRY_POINT)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// ---------------------------------------------------------------------------
// HII handles and ids shared by several protocols
typedef VOID  *EFI_HII_HANDLE;
// These ids are all plain UINT16, so the compiler accepts a form id where a question id belongs.
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINTN  EFI_BROWSER_ACTION;
typedef UINTN  EFI_BROWSER_ACTION_REQUEST;
typedef CHAR16 *EFI_STRING;

#endif  // EFI_UEFI_H
