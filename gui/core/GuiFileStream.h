// Read streams of the graphical setup's pictures: over a file opened through the GUI file
// layer, or over bytes in memory (not copied). Decoders rewind, ask for the length, read
// and skip through these operations only.
#ifndef GUI_CORE_GUI_FILE_STREAM_H
#define GUI_CORE_GUI_FILE_STREAM_H

#include "efi/Uefi.h"
#include "gui/core/GuiFile.h"

struct GuiStream {
  GuiStreamFile *File;   // file streams (owned), or NULL
  const UINT8 *Memory;   // memory streams
  UINTN MemorySize;
  UINTN MemoryPosition;
};

// A file stream on Name (GuiFileOpenForStream); the stream has no file when the open failed.
VOID GuiStreamOpenFile(GuiStream *Stream, const CHAR8 *Name);
VOID GuiStreamOpenMemory(GuiStream *Stream, const VOID *Data, UINTN Size);
BOOLEAN GuiStreamHasFile(const GuiStream *Stream);
BOOLEAN GuiStreamRewind(GuiStream *Stream);
UINTN GuiStreamLength(const GuiStream *Stream);
// Reads up to Size bytes; with Buffer NULL skips them. Returns the bytes read or skipped.
UINTN GuiStreamRead(GuiStream *Stream, VOID *Buffer, UINTN Size);
// Largest stream GuiStreamReadAll takes in (a picture's encoded bytes).
#define GUI_STREAM_MAX_READ_ALL (128u << 20)

// Reads the whole stream from its start into a new pool buffer (*Data, *Size);
// EFI_BAD_BUFFER_SIZE for a stream longer than GUI_STREAM_MAX_READ_ALL.
EFI_STATUS GuiStreamReadAll(GuiStream *Stream, UINT8 **Data, UINTN *Size);
VOID GuiStreamClose(GuiStream *Stream);

#endif  // GUI_CORE_GUI_FILE_STREAM_H
