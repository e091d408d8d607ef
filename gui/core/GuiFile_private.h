// Layouts the GUI file layer's sources share.
#ifndef GUI_CORE_GUI_FILE_PRIVATE_H
#define GUI_CORE_GUI_FILE_PRIVATE_H

#include "efi/Uefi.h"
#include "efi/Protocol/SimpleFileSystem.h"

// A file built into the driver.
struct GuiBuiltinFile {
  const CHAR8 *Name;
  const UINT8 *Data;
  UINT32 Size;
};

// Fills Found with the built-in file of exactly this name (letter case counts); FALSE when
// there is none.
BOOLEAN FindGuiBuiltinFile(const CHAR8 *Name, GuiBuiltinFile *Found);

// Reads an information record of File (size asked first; a record shorter than MinSize,
// the fixed part before its name, is refused) into a new pool buffer with two zero bytes
// after it, so that the name is always terminated.
EFI_STATUS GuiFileReadInfo(EFI_FILE_PROTOCOL *File, EFI_GUID *InfoType, UINTN MinSize, VOID **Info);

#endif  // GUI_CORE_GUI_FILE_PRIVATE_H
