/*
 * Serves reads, skips and rewinds from an open file or from a caller's memory block, and the
 * operations choose between them by testing File first. A file carries its own position in its
 * GuiStreamFile or GuiFile record, while a memory block is tracked by MemoryPosition. Both openers
 * zero the record without closing anything, so an open stream must be closed before it is opened
 * again. The memory behind a memory stream must outlive it.
 */
#include "gui/core/GuiFileStream.h"

#include "setup_model/HelperLib.h"

VOID GuiStreamOpenFile(GuiStream *Stream, const CHAR8 *Name) {
  SetBytes(Stream, sizeof(*Stream), 0);
  Stream->File = GuiFileOpenForStream(Name);
}

VOID GuiStreamOpenMemory(GuiStream *Stream, const VOID *Data, UINTN Size) {
  SetBytes(Stream, sizeof(*Stream), 0);
  Stream->Memory = (const UINT8 *)Data;
  Stream->MemorySize = Data != nullptr ? Size : 0;
}

BOOLEAN GuiStreamHasFile(const GuiStream *Stream) { return Stream->File != nullptr || Stream->Memory != nullptr; }

BOOLEAN GuiStreamRewind(GuiStream *Stream) {
  if (Stream->File != nullptr) {
    if (Stream->File->Kind == GuiStreamFileMemory) {
      Stream->File->Position = 0;
      return TRUE;
    }
    return GuiFileSeekRaw(Stream->File, 0, GUI_FILE_SEEK_SET) == EFI_SUCCESS;
  }
  Stream->MemoryPosition = 0;
  return Stream->Memory != nullptr;
}

UINTN GuiStreamLength(const GuiStream *Stream) {
  return Stream->File != nullptr ? Stream->File->Size : Stream->MemorySize;
}

UINTN GuiStreamRead(GuiStream *Stream, VOID *Buffer, UINTN Size) {
  if (Stream->File != nullptr) {
    if (Buffer == nullptr) {
      // The skip is cut to what is left and done as a relative seek: at position 90 of 100 bytes,
      // a skip of 20 moves 10 and returns 10.
      UINTN Position = Stream->File->Kind == GuiStreamFileMemory ? Stream->File->Position
                                                                  : (UINTN)Stream->File->Handle->Position;
      UINTN Remaining = Stream->File->Size > Position ? Stream->File->Size - Position : 0;
      UINTN Skip = Size < Remaining ? Size : Remaining;
      return GuiFileSeekRaw(Stream->File, (INT64)Skip, GUI_FILE_SEEK_CUR) == EFI_SUCCESS ? Skip : 0;
    }
    return GuiFileReadRaw(Stream->File, Buffer, Size);
  }
  // Count is cut to the remainder, so MemoryPosition stays within MemorySize and this unsigned
  // subtraction cannot wrap.
  UINTN Remaining = Stream->MemorySize - Stream->MemoryPosition;
  UINTN Count = Size < Remaining ? Size : Remaining;
  if (Buffer != nullptr) {
    CopyBytes(Buffer, Stream->Memory + Stream->MemoryPosition, Count);
  }
  Stream->MemoryPosition += Count;
  return Count;
}

EFI_STATUS GuiStreamReadAll(GuiStream *Stream, UINT8 **Data, UINTN *Size) {
  *Data = nullptr;
  *Size = 0;
  if (!GuiStreamHasFile(Stream) || !GuiStreamRewind(Stream)) {
    return EFI_NOT_FOUND;
  }
  UINTN Length = GuiStreamLength(Stream);
  if (Length == 0) {
    return EFI_END_OF_FILE;
  }
  if (Length > GUI_STREAM_MAX_READ_ALL) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT8 *Buffer = (UINT8 *)PoolAlloc(Length);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Read = 0;
  // A read may give fewer bytes than asked, so the loop goes on until the length is reached. A
  // short total is an error and the partial buffer is freed.
  while (Read < Length) {
    UINTN Got = GuiStreamRead(Stream, Buffer + Read, Length - Read);
    if (Got == 0) {
      break;
    }
    Read += Got;
  }
  if (Read != Length) {
    FreeAndNull((VOID **)&Buffer);
    return EFI_DEVICE_ERROR;
  }
  *Data = Buffer;
  *Size = Length;
  return EFI_SUCCESS;
}

VOID GuiStreamClose(GuiStream *Stream) {
  GuiFileCloseForStream(Stream->File);
  SetBytes(Stream, sizeof(*Stream), 0);
}
