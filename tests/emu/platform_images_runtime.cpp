// Images, the runtime clock and reset, status codes, CPU I/O and the graphics devices.
#include <cstring>

#include "efi/Protocol/ConsoleControl.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "efi/Protocol/LoadedImage.h"
#include "efi/Protocol/StatusCode.h"
#include "emu/GraphicsOutput.h"
#include "tests/emu/notify_probe.h"

namespace {

// What the entry points below saw and do.
struct EntryScript {
  // Returned by TestEntry only while Action is Return; the other actions leave with a status of
  // their own.
  EFI_STATUS Result = EFI_SUCCESS;
  // A copy made while the entry runs, so it can be checked afterwards. Its pointers, FilePath
  // among them, still refer to the platform's data.
  EFI_LOADED_IMAGE_PROTOCOL Seen{};
  bool SawLoadedImage = false;
  bool SawPackageList = false;
  int Calls = 0;
  // Only the address matters: it serves as the interface pointer that InstallThenFail installs and
  // removes again.
  int Iface = 0;
  enum { Return, InstallThenFail, ExitWith, Reset } Action = Return;
};
// Global because an entry point takes just a handle and the system table, leaving no way to pass a
// context. A case sets it before the start and reads it after.
EntryScript Script;

// Records what the image can see of itself first, then leaves in the way Script.Action selects, so
// the recorded fields are filled in even when the entry fails, exits or resets.
EFI_STATUS EFIAPI TestEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  Script.Calls++;
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  VOID *Iface = nullptr;
  if (Bs->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, &Iface) == EFI_SUCCESS) {
    Script.SawLoadedImage = true;
    Script.Seen = *static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Iface);
  }
  // Only the status is used here; the pointer written to Iface is ignored. An open with
  // GET_PROTOCOL needs no matching CloseProtocol.
  Script.SawPackageList = Bs->OpenProtocol(Image, &gEfiHiiPackageListProtocolGuid, &Iface, Image, nullptr,
                                           EFI_OPEN_PROTOCOL_GET_PROTOCOL) == EFI_SUCCESS;
  switch (Script.Action) {
    case EntryScript::InstallThenFail: {
      EFI_GUID Guid = TestGuid(5);
      // A null handle makes the install create a new one. Uninstalling its only interface removes
      // the handle again, so the entry cleans up after itself before it fails.
      EFI_HANDLE Handle = nullptr;
      Bs->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &Script.Iface);
      Bs->UninstallProtocolInterface(Handle, &Guid, &Script.Iface);
      return EFI_UNSUPPORTED;
    }
    case EntryScript::ExitWith:
      // Control goes back to whoever started the image, with EFI_ABORTED as the start's result.
      // The EFI_SUCCESS below would show up in the test if Exit ever returned.
      Bs->Exit(Image, EFI_ABORTED, 0, nullptr);
      return EFI_SUCCESS;  // not reached
    case EntryScript::Reset:
      St->RuntimeServices->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
      return EFI_SUCCESS;  // not reached
    case EntryScript::Return:
      break;
  }
  return Script.Result;
}

class ImageTest : public PlatformTest {
 protected:
  // Script outlives each fixture, so it is reset here; otherwise Calls and Action would carry over
  // from the previous case.
  void SetUp() override {
    PlatformTest::SetUp();
    Script = EntryScript();
  }
};

TEST_F(ImageTest, LoadImageOfARegisteredPathGivesALoadedImageWithDeviceAndFilePath) {
  EFI_HANDLE Registration = P().RegisterImage(TestEntry, u"Driver.efi");
  // The header alone: a 16-byte GUID and a 32-bit length that counts the header too. 20 fits in
  // the low byte, which comes first in little-endian order.
  std::vector<UINT8> Package(20, 0);
  Package[16] = 20;  // PackageLength of an empty package list
  // Has to precede the start, because TestEntry looks for the package list while it runs.
  P().SetImagePackageList(Registration, Package);
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_SUCCESS);
  EXPECT_EQ(Script.Calls, 1);
  ASSERT_TRUE(Script.SawLoadedImage);
  EXPECT_TRUE(Script.SawPackageList);
  EXPECT_EQ(Script.Seen.SystemTable, P().SystemTable());
  EXPECT_EQ(Script.Seen.ParentHandle, P().CoreImageHandle());
  // A device path node is read as bytes: type, subtype, a two-byte length, then the data from
  // offset 4. The name must end in a zero character for the string comparison to stop.
  const auto *Node = reinterpret_cast<const UINT8 *>(Script.Seen.FilePath);
  EXPECT_EQ(Node[0], MEDIA_DEVICE_PATH);
  EXPECT_EQ(Node[1], MEDIA_FILEPATH_DP);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Node + 4)), u"Driver.efi");
  VOID *DevicePath = nullptr;
  EXPECT_EQ(BS()->HandleProtocol(Script.Seen.DeviceHandle, &gEfiDevicePathProtocolGuid, &DevicePath), EFI_SUCCESS);

  // The device's path followed by the file node loads the same image again, as the boot manager would.
  const auto *Device = static_cast<const UINT8 *>(DevicePath);
  // Takes the low length byte only, which is enough for a node shorter than 256 bytes. The end
  // node behind the vendor node is left out, so the file node can follow directly.
  size_t DeviceBody = Device[2];  // one vendor node
  std::vector<UINT8> Full(Device, Device + DeviceBody);
  size_t FileLength = Node[2];
  // The 4 extra bytes are the end node after the file node; without it the joined path would have
  // no end.
  Full.insert(Full.end(), Node, Node + FileLength + 4);
  EFI_HANDLE Second = nullptr;
  ASSERT_EQ(BS()->LoadImage(TRUE, Image, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Full.data()), nullptr, 0,
                          &Second),
            EFI_SUCCESS);
  EXPECT_NE(Second, Image);
  EXPECT_EQ(BS()->StartImage(Second, nullptr, nullptr), EFI_SUCCESS);
  // A start is good for one run of a loaded image. The refused call must not reach the entry,
  // hence two calls in total: one for Image, one for Second.
  EXPECT_EQ(BS()->StartImage(Second, nullptr, nullptr), EFI_INVALID_PARAMETER);  // already started
  EXPECT_EQ(Script.Calls, 2);

  // From its file bytes too; an unknown path or buffer is not found.
  std::vector<UINT8> Bytes = P().ImageFileBytes(Registration);
  EFI_HANDLE Third = nullptr;
  EXPECT_EQ(BS()->LoadImage(FALSE, Image, nullptr, Bytes.data(), Bytes.size(), &Third), EFI_SUCCESS);
  // An image that was loaded but never started can be unloaded, and its entry does not run.
  EXPECT_EQ(BS()->UnloadImage(Third), EFI_SUCCESS);
  // Counting back from the end: 4 bytes of end node, 2 of terminator, 2 for the last character.
  // The name therefore becomes "Driver.efX", while the node lengths stay right.
  Full[Full.size() - 8] = 'X';
  EXPECT_EQ(BS()->LoadImage(TRUE, Image, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Full.data()), nullptr, 0,
                          &Third),
            EFI_NOT_FOUND);
  // One flipped bit is enough for the buffer to match no registered image. The status differs from
  // the path case: EFI_LOAD_ERROR here, EFI_NOT_FOUND there.
  Bytes[0] ^= 1;
  EXPECT_EQ(BS()->LoadImage(FALSE, Image, nullptr, Bytes.data(), Bytes.size(), &Third), EFI_LOAD_ERROR);
}

TEST_F(ImageTest, AFailingEntryIsUnloadedAndLeavesNoHandleBehind) {
  EFI_HANDLE Registration = P().RegisterImage(TestEntry, u"Failing.efi");
  Script.Action = EntryScript::InstallThenFail;
  // Taken after the registration, so whatever that adds belongs to the baseline and only the load
  // and the failed start are measured.
  std::vector<EFI_HANDLE> Before = P().AllHandles();
  size_t EventsBefore = P().LiveEventCount();
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_UNSUPPORTED);
  EXPECT_EQ(P().AllHandles(), Before);
  EXPECT_EQ(P().LiveEventCount(), EventsBefore);
  VOID *Iface = nullptr;
  // Whatever value Image holds now, it is no live handle. A live handle without the protocol would
  // give EFI_UNSUPPORTED instead.
  EXPECT_EQ(BS()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, &Iface), EFI_INVALID_PARAMETER);
}

TEST_F(ImageTest, ExitInsideTheEntryEndsItWithTheExitStatus) {
  EFI_HANDLE Registration = P().RegisterImage(TestEntry, u"Exiting.efi");
  Script.Action = EntryScript::ExitWith;
  EFI_HANDLE Image = nullptr;
  // Script.Result is still EFI_SUCCESS, so EFI_ABORTED can only have come through Exit.
  EXPECT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_ABORTED);
  // A reset inside an entry also gives EFI_ABORTED, so the status alone does not tell the two
  // apart.
  EXPECT_FALSE(P().ResetRequested());
}

TEST_F(ImageTest, ResetSystemEndsTheRunAndIsRecorded) {
  EFI_HANDLE Registration = P().RegisterImage(TestEntry, u"Resetting.efi");
  Script.Action = EntryScript::Reset;
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_ABORTED);
  EXPECT_TRUE(P().ResetRequested());
  EXPECT_EQ(P().ResetType(), EfiResetWarm);
  // Called from the host, the reset unwinds to the caller.
  EXPECT_THROW(RT()->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr), emu::ResetException);
  // The later reset replaces the recorded type, which was EfiResetWarm until now.
  EXPECT_EQ(P().ResetType(), EfiResetShutdown);
}

TEST_F(ImageTest, RegisterImageAtUsesTheGivenDeviceAndFileNode) {
  // A PCI node of 6 bytes: a 4-byte header, then function 0 and device 0x1F. No end node is
  // passed.
  EFI_HANDLE Volume = P().NewHandleWithDevicePath({HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x1F});
  EFI_GUID File = TestGuid(7);
  // Length 20 is the 4-byte header plus the 16-byte GUID copied in below.
  std::vector<UINT8> Node{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, 0};
  Node.resize(20);
  std::memcpy(Node.data() + 4, &File, sizeof(File));
  EFI_HANDLE Registration = P().RegisterImageAt(TestEntry, Volume, Node);
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_SUCCESS);
  EXPECT_EQ(Script.Seen.DeviceHandle, Volume);
  EXPECT_EQ(std::memcmp(Script.Seen.FilePath, Node.data(), Node.size()), 0);
  // Nothing attached a package list to this registration, so the protocol must be absent.
  EXPECT_FALSE(Script.SawPackageList);
}

// --- Runtime clock

TEST_F(ImageTest, GetTimeFollowsTheVirtualClockFromTheTimeSet) {
  EFI_TIME Time{};
  Time.Year = 2023;
  Time.Month = 12;
  Time.Day = 31;
  Time.Hour = 23;
  Time.Minute = 59;
  Time.Second = 59;
  Time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  ASSERT_EQ(RT()->SetTime(&Time), EFI_SUCCESS);
  // The clock counts units of 100 ns, so 15000000 of them are 1.5 s. From 23:59:59 that gives
  // 00:00:00.5 of the next day and carries through minute, hour, day, month and year.
  P().AdvanceClock(15000000);  // 1.5 s
  EFI_TIME Now{};
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, 2024);
  EXPECT_EQ(Now.Month, 1);
  EXPECT_EQ(Now.Day, 1);
  EXPECT_EQ(Now.Hour, 0);
  EXPECT_EQ(Now.Second, 0);
  EXPECT_EQ(Now.Nanosecond, 500000000u);
  EXPECT_EQ(RT()->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ImageTest, SetTimeAndSetWakeupTimeRejectFieldsOutOfRange) {
  // A leap day on purpose: it is valid as it stands, yet changing only the year to 2023 makes it
  // invalid.
  EFI_TIME Good{};
  Good.Year = 2024;
  Good.Month = 2;
  Good.Day = 29;
  Good.TimeZone = 60;
  struct Case {
    const char *What;
    void (*Spoil)(EFI_TIME *);
  };
  // Each entry spoils one field, most of them just past the limit: the time zone may reach 1440
  // minutes either way, and only daylight bits 1 and 2 are known.
  const Case Cases[] = {
      {"year before 1900", [](EFI_TIME *T) { T->Year = 1899; }},
      {"month 13", [](EFI_TIME *T) { T->Month = 13; }},
      {"February 30", [](EFI_TIME *T) { T->Day = 30; }},
      {"February 29 of a common year", [](EFI_TIME *T) { T->Year = 2023; }},
      {"hour 24", [](EFI_TIME *T) { T->Hour = 24; }},
      {"second 60", [](EFI_TIME *T) { T->Second = 60; }},
      {"nanosecond 10^9", [](EFI_TIME *T) { T->Nanosecond = 1000000000; }},
      {"time zone past a day", [](EFI_TIME *T) { T->TimeZone = 1441; }},
      {"unknown daylight bit", [](EFI_TIME *T) { T->Daylight = 4; }},
  };
  for (const Case &C : Cases) {
    // A fresh copy per case keeps the faults from adding up, so a refusal is due to the one field
    // named in What.
    EFI_TIME Bad = Good;
    C.Spoil(&Bad);
    EXPECT_EQ(RT()->SetTime(&Bad), EFI_INVALID_PARAMETER) << C.What;
    EXPECT_EQ(RT()->SetWakeupTime(TRUE, &Bad), EFI_INVALID_PARAMETER) << C.What;
  }
  EXPECT_EQ(RT()->SetTime(&Good), EFI_SUCCESS);
  ASSERT_EQ(RT()->SetWakeupTime(TRUE, &Good), EFI_SUCCESS);
  BOOLEAN Enabled = FALSE;
  BOOLEAN Pending = TRUE;
  EFI_TIME Wake{};
  ASSERT_EQ(RT()->GetWakeupTime(&Enabled, &Pending, &Wake), EFI_SUCCESS);
  EXPECT_TRUE(Enabled);
  EXPECT_EQ(Wake.Day, 29);
  // Switching the alarm off needs no time, so null is accepted with FALSE.
  EXPECT_EQ(RT()->SetWakeupTime(FALSE, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(P().WakeupEnabled());
}

// --- Status codes, CPU I/O and devices

TEST_F(ImageTest, EveryStatusCodeIsRecorded) {
  EFI_STATUS_CODE_PROTOCOL *Sc = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Sc)),
            EFI_SUCCESS);
  Sc->ReportStatusCode(EFI_PROGRESS_CODE, 0x03050007, 0, nullptr, nullptr);
  EFI_GUID Caller = TestGuid(3);
  Sc->ReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03051002, 2, &Caller, nullptr);
  // Stops the case before the indexing below if a record is missing. The exact count also shows
  // that nothing else reported a code.
  ASSERT_EQ(P().StatusCodes().size(), 2u);
  EXPECT_EQ(P().StatusCodes()[0].Value, 0x03050007u);
  EXPECT_FALSE(P().StatusCodes()[0].HasCallerId);
  EXPECT_EQ(P().StatusCodes()[1].Type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
  EXPECT_EQ(P().StatusCodes()[1].Instance, 2u);
  EXPECT_TRUE(GuidEqual(&P().StatusCodes()[1].CallerId, &Caller));
}

TEST_F(ImageTest, CpuIoReachesCmosThroughItsIndexAndDataPorts) {
  EFI_CPU_IO2_PROTOCOL *Io = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Io)), EFI_SUCCESS);
  UINT8 Index = 0x8E;  // NMI mask bit set: index 0x0E
  UINT8 Value = 0x5A;
  // The order matters: the write to 0x70 selects the cell that the next access to 0x71 reaches.
  // 0x8E without its top bit is 0x0E.
  Io->Io.Write(Io, EfiCpuIoWidthUint8, 0x70, 1, &Index);
  Io->Io.Write(Io, EfiCpuIoWidthUint8, 0x71, 1, &Value);
  EXPECT_EQ(P().Cmos(0x0E), 0x5A);
  // Index and data in one 16-bit write to 0x72.
  UINT16 Pair = 0xC3F0;  // index 0xF0, value 0xC3
  // The low byte 0xF0 goes to port 0x72 as the index and the high byte 0xC3 to port 0x73 as the
  // data.
  Io->Io.Write(Io, EfiCpuIoWidthUint16, 0x72, 1, &Pair);
  EXPECT_EQ(P().ExtendedCmos(0xF0), 0xC3);
  P().SetExtendedCmos(0x10, 0x77);
  Index = 0x10;
  Io->Io.Write(Io, EfiCpuIoWidthUint8, 0x72, 1, &Index);
  UINT8 Read = 0;
  Io->Io.Read(Io, EfiCpuIoWidthUint8, 0x73, 1, &Read);
  EXPECT_EQ(Read, 0x77);
  // Starts at zero so that the all-ones value must come from the read of a port with no device
  // behind it.
  UINT32 Unwritten = 0;
  Io->Io.Read(Io, EfiCpuIoWidthUint32, 0x1000, 1, &Unwritten);
  EXPECT_EQ(Unwritten, 0xFFFFFFFFu);
  EXPECT_EQ(Io->Io.Read(Io, EfiCpuIoWidthUint64, 0x80, 1, &Unwritten), EFI_INVALID_PARAMETER);
  // Four bytes from 0xFFFE would end at 0x10001, past the last port 0xFFFF.
  EXPECT_EQ(Io->Io.Read(Io, EfiCpuIoWidthUint32, 0xFFFE, 1, &Unwritten), EFI_INVALID_PARAMETER);
}

TEST_F(ImageTest, AWriteToTheResetPortWithBitTwoResetsLikeAColdReset) {
  EFI_CPU_IO2_PROTOCOL *Io = nullptr;
  BS()->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Io));
  // 0x02 has bit 2 (value 4) clear, so the write is merely recorded; 0x0E is 8 + 4 + 2 and has it
  // set.
  UINT8 Prepare = 0x02;
  Io->Io.Write(Io, EfiCpuIoWidthUint8, 0xCF9, 1, &Prepare);
  EXPECT_FALSE(P().ResetRequested());
  UINT8 Go = 0x0E;
  EXPECT_THROW(Io->Io.Write(Io, EfiCpuIoWidthUint8, 0xCF9, 1, &Go), emu::ResetException);
  EXPECT_TRUE(P().ResetRequested());
  EXPECT_EQ(P().ResetType(), EfiResetCold);
  // The write that threw is in the list as well, so it is recorded before the reset unwinds.
  EXPECT_EQ(P().ResetPortWrites(), std::vector<UINT8>({0x02, 0x0E}));
}

TEST_F(ImageTest, GraphicsOutputBltChecksBoundsAndMovesPixels) {
  EFI_HANDLE Handle = P().AddGraphicsOutput(64, 48, true);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  ASSERT_EQ(BS()->HandleProtocol(Handle, &gEfiGraphicsOutputProtocolGuid, reinterpret_cast<VOID **>(&Gop)),
            EFI_SUCCESS);
  EXPECT_EQ(Gop->Mode->Info->HorizontalResolution, 64u);
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(Gop->QueryMode(Gop, 0, &Size, &Info), EFI_SUCCESS);
  EXPECT_EQ(Info->VerticalResolution, 48u);
  // QueryMode hands out a pool block that belongs to the caller.
  BS()->FreePool(Info);
  EXPECT_EQ(Gop->QueryMode(Gop, 1, &Size, &Info), EFI_INVALID_PARAMETER);

  // The members run blue, green, red, reserved, while PixelAt gives 0xRRGGBB; this pixel therefore
  // reads as 0xFF0000.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red{0, 0, 0xFF, 0};
  // The fill covers x 10 to 13 and y 10 to 11, so (13, 11) is its last pixel and (14, 11) the
  // first one outside.
  ASSERT_EQ(Gop->Blt(Gop, &Red, EfiBltVideoFill, 0, 0, 10, 10, 4, 2, 0), EFI_SUCCESS);
  emu::GraphicsOutput *Dev = P().Graphics();
  EXPECT_EQ(Dev->PixelAt(13, 11), 0xFF0000u);
  EXPECT_EQ(Dev->PixelAt(14, 11), 0u);
  // Ends exactly at the screen's corner: 60 + 4 = 64 and 46 + 2 = 48 are still allowed.
  ASSERT_EQ(Gop->Blt(Gop, nullptr, EfiBltVideoToVideo, 10, 10, 60, 46, 4, 2, 0), EFI_SUCCESS);
  EXPECT_EQ(Dev->PixelAt(63, 47), 0xFF0000u);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Block[3 * 3] = {};
  Block[4] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0x11, 0x22, 0x33, 0};
  // The source starts at row 1, column 1, which is Block[4] and lands at (0, 0). Delta is the byte
  // length of a full buffer row, needed because the block is wider than the copied part.
  ASSERT_EQ(Gop->Blt(Gop, Block, EfiBltBufferToVideo, 1, 1, 0, 0, 2, 2, 3 * sizeof(Block[0])), EFI_SUCCESS);
  EXPECT_EQ(Dev->PixelAt(0, 0), 0x332211u);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back[4] = {};
  // With Delta 0 the rows are packed at the copied width, so Back[3] is row 1, column 1: screen
  // pixel (13, 11), inside the red area.
  ASSERT_EQ(Gop->Blt(Gop, Back, EfiBltVideoToBltBuffer, 12, 10, 0, 0, 2, 2, 0), EFI_SUCCESS);
  EXPECT_EQ(Back[3].Red, 0xFF);

  // One column too many: 61 + 4 = 65 on a screen 64 wide. The read from x 63 with width 2 below
  // also ends at 65.
  EXPECT_EQ(Gop->Blt(Gop, &Red, EfiBltVideoFill, 0, 0, 61, 0, 4, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Gop->Blt(Gop, &Red, EfiBltVideoFill, 0, 0, 0, 0, 0, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Gop->Blt(Gop, Back, EfiBltVideoToBltBuffer, 63, 0, 0, 0, 2, 1, 0), EFI_INVALID_PARAMETER);
  // The sum of x and width wraps around to 1, so a bounds check that simply adds them would let
  // this through.
  EXPECT_EQ(Gop->Blt(Gop, &Red, EfiBltVideoFill, 0, 0, ~0ULL, 0, 2, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Gop->Blt(Gop, &Red, EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0), EFI_INVALID_PARAMETER);
}

TEST_F(ImageTest, ConsoleControlSwitchesBetweenTextAndGraphics) {
  EFI_HANDLE Handle = P().AddConsoleControl();
  ConsoleControlProtocol *Cc = nullptr;
  ASSERT_EQ(BS()->HandleProtocol(Handle, &gConsoleControlProtocolGuid, reinterpret_cast<VOID **>(&Cc)), EFI_SUCCESS);
  ASSERT_EQ(Cc->SetMode(Cc, ConsoleControlScreenGraphics), EFI_SUCCESS);
  EXPECT_EQ(P().ConsoleControlMode(), 1u);
  ConsoleControlScreenMode Mode = ConsoleControlScreenText;
  // Starts as TRUE so that the FALSE expected below must have been written by GetMode. The last
  // argument may be null; the mode pointer may not.
  BOOLEAN Gop = TRUE;
  ASSERT_EQ(Cc->GetMode(Cc, &Mode, &Gop, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Mode, ConsoleControlScreenGraphics);
  EXPECT_FALSE(Gop);
  EXPECT_EQ(Cc->SetMode(Cc, ConsoleControlScreenMaxValue), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Cc->GetMode(Cc, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EFI_HANDLE Pointer = P().AddPointerDevice();
  VOID *Iface = nullptr;
  EXPECT_EQ(BS()->HandleProtocol(Pointer, &gPointerDeviceProtocolGuid, &Iface), EFI_SUCCESS);
}

}  // namespace
