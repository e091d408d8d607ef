// The GUI file layer over emulated volumes on host folders: the search order of "file://"
// names, fsN: and volume-label names, built-in files, seeking and reading at the ends,
// and handles with broken magic words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "efi/Protocol/LoadedImage.h"
#include "emu/storage/Storage.h"
#include "gui/core/GuiFile.h"
#include "tests/common/PlatformTest.h"
#include "tests/gui/core/GuiFileFixture.h"

namespace {

// Exercises file access at two levels: streams from OpenGuiFile, backed by a disk file or by
// built-in memory, and the handles that ResolveGuiPath returns for a path on a volume. Tests that
// use disks call AddVolumes first, put files into the host folders and then open them by name.
// What is read back shows which volume was chosen. Opened files are closed by the call of their
// own level, and two tests end by counting the files still open.
class GuiFileTest : public GuiFileFixture {};

std::string ReadAll(GuiStreamFile *File) {
  // The buffer takes the stream's full size and is then cut to what was read, so a short read
  // shows as a shorter string. Reading starts at the current position, so the stream should be
  // freshly opened.
  std::string Out(File->Size, '\0');
  UINTN Got = GuiFileReadRaw(File, Out.data(), Out.size());
  Out.resize(Got);
  return Out;
}

TEST_F(GuiFileTest, AFileNameIsLookedForOnTheBootVolumeFirstThenOnTheOthers) {
  AddVolumes();
  WriteHostFile(0, "logo.png", "on fs0");
  // The same name holds different text on fs0 and fs1, so the content tells which volume was
  // searched first.
  WriteHostFile(1, "logo.png", "on the boot volume");
  WriteHostFile(2, "only2.txt", "on fs2");
  // Neither the scheme nor the file name depends on letter case here.
  for (const char *Name : {"FILE://logo.png", "file://logo.png", "File://LOGO.PNG"}) {
    GuiStreamFile *File = OpenGuiFile(Name, GUI_FILE_OPEN_READ);
    ASSERT_NE(File, nullptr) << Name;
    EXPECT_EQ(File->Kind, GuiStreamFileDisk);
    EXPECT_EQ(ReadAll(File), "on the boot volume");
    GuiFileCloseForStream(File);
  }
  GuiStreamFile *Other = OpenGuiFile("file://only2.txt", GUI_FILE_OPEN_READ);
  ASSERT_NE(Other, nullptr);
  EXPECT_EQ(ReadAll(Other), "on fs2");
  GuiFileCloseForStream(Other);
  // A volume named in the path: fs2 when the boot volume does not have the file.
  GuiStreamFile *Named = OpenGuiFile("file://fs2:\\only2.txt", GUI_FILE_OPEN_READ);
  ASSERT_NE(Named, nullptr);
  EXPECT_EQ(ReadAll(Named), "on fs2");
  GuiFileCloseForStream(Named);
  EXPECT_EQ(OpenGuiFile("file://missing.png", GUI_FILE_OPEN_READ), nullptr);
  // Covers the failed lookup as well as the closed streams: a search across volumes must not leave
  // a file open.
  EXPECT_EQ(emu::OpenFileCount(P()), 0u);
}

TEST_F(GuiFileTest, VolumesAreNamedByNumberOrByLabelWithUnderscoresForBlanks) {
  AddVolumes();
  // The file exists on fs2 alone. That makes fs1 fail although the volume exists, while fs3 fails
  // because the three volumes are numbered 0 to 2.
  WriteHostFile(2, "a.txt", "two");
  struct Case {
    const char *Path;
    bool Opens;
  } Cases[] = {
      {"fs2:\\a.txt", true},      {"FS2:\\a.txt", true},      {"USB_STICK:\\a.txt", true},
      {"USB:\\a.txt", true},      // a label may be longer than the name
      {"usb_stick:\\a.txt", false},  // labels match in letter case
      {"USB STICK:\\a.txt", true},
      {"fs3:\\a.txt", false},     {"fs1:\\a.txt", false},     {"fsx:\\a.txt", false},
      {":\\a.txt", false},        {"", false},               {"fs2", false},
  };
  for (const Case &C : Cases) {
    GuiFile *F = ResolveGuiPath(C.Path, EFI_FILE_MODE_READ, 0);
    EXPECT_EQ(F != nullptr, C.Opens) << C.Path;
    if (F != nullptr) {
      EXPECT_EQ(GetGuiFileSize(F), 3u);
      EXPECT_EQ(F->Kind, (UINT32)GUI_FILE_KIND_FILE_SYSTEM);
      EXPECT_NE(F->DevicePath, nullptr);
      EXPECT_NE(F->Media, nullptr);
      EXPECT_EQ(CloseGuiFile(F), EFI_SUCCESS);
    }
  }
  // The name after the scheme is one character longer than GUI_FILE_MAX_PATH and has to be
  // refused.
  std::string Long = "file://" + std::string(GUI_FILE_MAX_PATH + 1, 'a');
  EXPECT_EQ(OpenGuiFile(Long.c_str(), GUI_FILE_OPEN_READ), nullptr);
}

TEST_F(GuiFileTest, TheBuiltInFontOpensByItsExactName) {
  GuiStreamFile *Font = OpenGuiFile("DroidSans.ttf", GUI_FILE_OPEN_READ);
  ASSERT_NE(Font, nullptr);
  EXPECT_EQ(Font->Kind, GuiStreamFileMemory);
  ASSERT_GT(Font->Size, 100000u);
  UINT8 Head[4];
  // This read moves the position to 4, but the seek to 100 below counts from the start and is
  // unaffected.
  ASSERT_EQ(GuiFileReadRaw(Font, Head, 4), 4u);
  EXPECT_EQ(std::memcmp(Head, "\x00\x01\x00\x00", 4), 0);  // a TrueType file
  // Skipping 10 bytes at 100 gives 110; offsets past the end are refused.
  ASSERT_EQ(GuiFileSeekRaw(Font, 100, GUI_FILE_SEEK_SET), EFI_SUCCESS);
  ASSERT_EQ(GuiFileSeekRaw(Font, 10, GUI_FILE_SEEK_CUR), EFI_SUCCESS);
  EXPECT_EQ(Font->Position, 110u);
  // From position 110, moving on by the full size would end 110 bytes past the end.
  EXPECT_EQ(GuiFileSeekRaw(Font, (INT64)Font->Size, GUI_FILE_SEEK_CUR), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GuiFileSeekRaw(Font, (INT64)Font->Size + 1, GUI_FILE_SEEK_SET), EFI_INVALID_PARAMETER);
  // A read reaching past the end returns what remains.
  ASSERT_EQ(GuiFileSeekRaw(Font, (INT64)Font->Size - 3, GUI_FILE_SEEK_SET), EFI_SUCCESS);
  UINT8 Tail[8];
  EXPECT_EQ(GuiFileReadRaw(Font, Tail, sizeof(Tail)), 3u);
  // At the end a stream read reports 0 bytes; there is no separate end-of-file status at this
  // level.
  EXPECT_EQ(GuiFileReadRaw(Font, Tail, sizeof(Tail)), 0u);
  GuiFileCloseForStream(Font);
  EXPECT_EQ(OpenGuiFile("droidsans.ttf", GUI_FILE_OPEN_READ), nullptr);
  EXPECT_EQ(OpenGuiFile("DroidSans.ttf.bak", GUI_FILE_OPEN_READ), nullptr);
}

TEST_F(GuiFileTest, DiskFilesSeekWithinTheFileAndReadTheRemainderAtTheEnd) {
  AddVolumes();
  WriteHostFile(1, "data.bin", "0123456789");
  GuiFile *F = ResolveGuiPath("fs1:\\data.bin", EFI_FILE_MODE_READ, 0);
  ASSERT_NE(F, nullptr);
  // Seeking from the end is refused with an offset of 4 but works with 0, as used further down.
  EXPECT_EQ(SeekGuiFile(F, 4, GUI_FILE_SEEK_END), EFI_UNSUPPORTED);
  // The file has 10 bytes, so 11 is out of range, while position 10, just behind the last byte,
  // can be reached.
  EXPECT_EQ(SeekGuiFile(F, 11, GUI_FILE_SEEK_SET), EFI_NOT_FOUND);
  EXPECT_EQ(SeekGuiFile(F, -1, GUI_FILE_SEEK_SET), EFI_NOT_FOUND);
  EXPECT_EQ(SeekGuiFile(F, 0, 7), EFI_NOT_FOUND);
  ASSERT_EQ(SeekGuiFile(F, 6, GUI_FILE_SEEK_SET), EFI_SUCCESS);
  char Buffer[16] = {};
  // Length goes in as the buffer's capacity and comes back as the bytes read: 16 asked for at
  // position 6 gives 4.
  UINTN Length = sizeof(Buffer);
  ASSERT_EQ(ReadGuiFile(F, Buffer, &Length), EFI_SUCCESS);
  EXPECT_EQ(Length, 4u);
  EXPECT_EQ(std::string(Buffer, Length), "6789");
  Length = sizeof(Buffer);
  // At this level a read at the end has a status of its own, and Length drops to 0.
  EXPECT_EQ(ReadGuiFile(F, Buffer, &Length), EFI_END_OF_FILE);
  EXPECT_EQ(Length, 0u);
  ASSERT_EQ(SeekGuiFile(F, 0, GUI_FILE_SEEK_END), EFI_SUCCESS);
  EXPECT_EQ(F->Position, 10u);
  // 10 - 3 is position 7, so the next two bytes are 7 and 8.
  ASSERT_EQ(SeekGuiFile(F, -3, GUI_FILE_SEEK_CUR), EFI_SUCCESS);
  Length = 2;
  ASSERT_EQ(ReadGuiFile(F, Buffer, &Length), EFI_SUCCESS);
  EXPECT_EQ(std::string(Buffer, 2), "78");
  EXPECT_EQ(CloseGuiFile(F), EFI_SUCCESS);
  EXPECT_EQ(emu::OpenFileCount(P()), 0u);
}

TEST_F(GuiFileTest, HandlesWithBrokenMagicWordsAreRejected) {
  AddVolumes();
  WriteHostFile(1, "data.bin", "abc");
  GuiFile *F = ResolveGuiPath("fs1:\\data.bin", EFI_FILE_MODE_READ, 0);
  ASSERT_NE(F, nullptr);
  // A check word lies directly behind the GuiFile structure, where F + 1 points. It is saved first
  // because the handle must be whole again to be closed.
  UINT32 *Tail = (UINT32 *)(VOID *)(F + 1);
  UINT32 Saved = *Tail;
  *Tail = 0;
  char Buffer[4];
  UINTN Length = 3;
  EXPECT_EQ(CloseGuiFile(F), EFI_INVALID_PARAMETER);
  // The size call has no status to return, so 0 is its answer for a rejected handle.
  EXPECT_EQ(GetGuiFileSize(F), 0u);
  EXPECT_EQ(SeekGuiFile(F, 0, GUI_FILE_SEEK_SET), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadGuiFile(F, Buffer, &Length), EFI_INVALID_PARAMETER);
  *Tail = Saved;
  // The refused close must have released nothing, since the same handle closes normally once its
  // word is restored.
  EXPECT_EQ(CloseGuiFile(F), EFI_SUCCESS);
  EXPECT_EQ(CloseGuiFile(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(GuiFileTest, WithoutFileSystemsOrABootVolumeNamesStillResolve) {
  EXPECT_EQ(OpenGuiFile("file://logo.png", GUI_FILE_OPEN_READ), nullptr);  // no file systems at all
  // Without the Loaded Image there is no boot volume to search first, and the name must still be
  // found on fs0.
  AddVolumes(/*WithBootImage=*/false);
  WriteHostFile(0, "logo.png", "fs0");
  GuiStreamFile *File = OpenGuiFile("file://logo.png", GUI_FILE_OPEN_READ);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(ReadAll(File), "fs0");
  GuiFileCloseForStream(File);
}

}  // namespace
