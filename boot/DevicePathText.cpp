/*
 * Turns a binary device path into one readable line by visiting its nodes in order and joining a
 * short piece of text for each. DevicePathToShortText owns the walk and two pool buffers, the
 * growing line and a scratch piece, and picks a formatter by the node's type byte. The hardware,
 * messaging and media formatters read fields at fixed byte offsets and fall back to Generic when
 * the subtype is unfamiliar or the node is too short. Nothing is kept between calls, and the
 * caller owns the returned string.
 */
#include "boot/DevicePathText.h"

#include "setup_model/HelperLib.h"

#define MAX_WALK_BYTES 0x10000
#define PIECE_CHARS 300

// Fields are assembled byte by byte because nodes are packed and may start at odd addresses; the
// bytes 2A 00 give 0x002A.
static UINT16 Read16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }
static UINT32 Read32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

static VOID Generic(CHAR16 *Piece, UINT8 Type, UINT8 SubType) {
  WideSPrintN(Piece, PIECE_CHARS, u"DevicePath(Type %x, SubType %x)", (UINT32)Type, (UINT32)SubType);
}

// A vendor node's text ("VenHw(%g)\" and the like) when the node holds the GUID.
static VOID VendorText(CHAR16 *Piece, const UINT8 *Node, UINTN Length, const CHAR16 *Format) {
  // The GUID follows the 4-byte node header, so 4 + 16 = 20 bytes must be present.
  if (Length < 20) {
    Generic(Piece, Node[0], Node[1]);
    return;
  }
  EFI_GUID Guid;
  CopyBytes(&Guid, Node + 4, sizeof(Guid));
  WideSPrintN(Piece, PIECE_CHARS, Format, &Guid);
}

static VOID HardwareText(CHAR16 *Piece, const UINT8 *Node, UINTN Length) {
  if (Node[1] == 0x01 && Length >= 6) {
    // Byte 4 is the function and byte 5 the device, printed device first: the bytes 02 1F give
    // PCI(1F|2).
    WideSPrintN(Piece, PIECE_CHARS, u"PCI(%X|%X)\\", (UINT32)Node[5], (UINT32)Node[4]);
  } else if (Node[1] == 0x02 && Length >= 5) {
    WideSPrintN(Piece, PIECE_CHARS, u"Pccard(Socket %x)\\", (UINT32)Node[4]);
  } else if (Node[1] == HW_VENDOR_DP) {
    VendorText(Piece, Node, Length, u"VenHw(%g)\\");
  } else {
    Generic(Piece, 1, Node[1]);
  }
}

static VOID MessagingText(CHAR16 *Piece, const UINT8 *Node, UINTN Length) {
  if (Node[1] == 0x01 && Length >= 8) {
    WideSPrintN(Piece, PIECE_CHARS, u"ATA(%s,%s)\\", Node[4] == 0 ? u"Pri" : u"Sec", Node[5] == 0 ? u"Ma" : u"Sl");
  } else if (Node[1] == 0x02 && Length >= 8) {
    WideSPrintN(Piece, PIECE_CHARS, u"SCSI(%x,%x)\\", (UINT32)Read16(Node + 4), (UINT32)Read16(Node + 6));
  } else if (Node[1] == MSG_USB_DP && Length >= 6) {
    WideSPrintN(Piece, PIECE_CHARS, u"USB(%x,%x)\\", (UINT32)Node[4], (UINT32)Node[5]);
  } else if (Node[1] == 0x0A) {
    VendorText(Piece, Node, Length, u"VenMsg(%g)\\");
  } else {
    Generic(Piece, 3, Node[1]);
  }
}

// A file-path node prints its own text (the characters inside the node, up to a terminator).
static VOID FilePathText(CHAR16 *Piece, const UINT8 *Node, UINTN Length) {
  UINTN Out = 0;
  // At + 1 < Length ignores an odd last byte. Out + 2 < 300 stops after 298 characters, which
  // leaves the last two places for the backslash and the terminator.
  for (UINTN At = 4; At + 1 < Length && Out + 2 < PIECE_CHARS; At += 2) {
    CHAR16 C = Read16(Node + At);
    if (C == 0) {
      break;
    }
    Piece[Out++] = C;
  }
  Piece[Out++] = u'\\';
  Piece[Out] = 0;
}

static VOID MediaText(CHAR16 *Piece, const UINT8 *Node, UINTN Length) {
  if (Node[1] == MEDIA_HARDDRIVE_DP && Length >= 42) {
    UINT32 Partition = Read32(Node + 4);
    UINT8 MbrType = Node[40];
    UINT8 SignatureType = Node[41];
    // Type 1 uses only the first 4 bytes of the signature field at offset 24; type 2 reads 16
    // bytes there as a GUID.
    if (SignatureType == 1) {
      WideSPrintN(Piece, PIECE_CHARS, u"HD(Part%d,Sig%08X)", Partition, Read32(Node + 24));
    } else if (SignatureType == 2) {
      EFI_GUID Signature;
      CopyBytes(&Signature, Node + 24, sizeof(Signature));
      WideSPrintN(Piece, PIECE_CHARS, u"HD(Part%d,Sig%g)", Partition, &Signature);
    } else {
      WideSPrintN(Piece, PIECE_CHARS, u"HD(Part%d,MBRType=%02x,SigType=%02x)", Partition, (UINT32)MbrType,
                  (UINT32)SignatureType);
    }
  } else if (Node[1] == MEDIA_CDROM_DP && Length >= 8) {
    WideSPrintN(Piece, PIECE_CHARS, u"CDROM(Entry%x)\\", Read32(Node + 4));
  } else if (Node[1] == MEDIA_VENDOR_DP) {
    VendorText(Piece, Node, Length, u"VenMedia(%g)\\");
  } else if (Node[1] == MEDIA_FILEPATH_DP) {
    FilePathText(Piece, Node, Length);
  } else {
    Generic(Piece, 4, Node[1]);
  }
}

CHAR16 *DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL) {
    return NULL;
  }
  CHAR16 *Text = (CHAR16 *)PoolAllocZeroed((SHORT_DEVICE_PATH_TEXT_CHARS + 1) * sizeof(CHAR16));
  CHAR16 *Piece = (CHAR16 *)PoolAllocZeroed(PIECE_CHARS * sizeof(CHAR16));
  if (Text == NULL || Piece == NULL) {
    FreeAndNull((VOID **)&Text);
    FreeAndNull((VOID **)&Piece);
    return NULL;
  }
  const UINT8 *Node = (const UINT8 *)Path;
  for (UINTN Walked = 0; Walked < MAX_WALK_BYTES;) {
    UINT8 Type = Node[0];
    UINT8 SubType = Node[1];
    UINTN Length = Read16(Node + 2);
    // A length below the header size would leave the walk standing still (0) or inside the current
    // header, so the text ends here.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    Piece[0] = 0;
    // The mask drops the top bit, so this test has to come before the one for 0xFF: the bytes FF
    // FF end the walk, while FF 01 goes on and prints the bar.
    if ((Type & 0x7F) == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
    if (Type == 0xFF) {
      WideStrCopy(Piece, PIECE_CHARS, u"|");
    } else if (Type == END_DEVICE_PATH_TYPE || Type == ACPI_DEVICE_PATH) {
      // no text
    } else if (Type == HARDWARE_DEVICE_PATH) {
      HardwareText(Piece, Node, Length);
    } else if (Type == MESSAGING_DEVICE_PATH) {
      MessagingText(Piece, Node, Length);
    } else if (Type == MEDIA_DEVICE_PATH) {
      MediaText(Piece, Node, Length);
    } else {
      Generic(Piece, Type, SubType);
    }
    (VOID)WideStrAppend(Text, SHORT_DEVICE_PATH_TEXT_CHARS + 1, Piece);
    Walked += Length;
    Node += Length;
  }
  FreeAndNull((VOID **)&Piece);
  // The duplicate is only as long as the text, so the full-size work buffer need not stay
  // allocated.
  CHAR16 *Result = WideStrDup(Text);
  FreeAndNull((VOID **)&Text);
  return Result;
}
