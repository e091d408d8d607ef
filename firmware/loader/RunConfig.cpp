// Reads the loader's run file (see RunConfig.h).
#include "firmware/loader/RunConfig.h"

#include "efi/Guids.h"
#include "efi/Protocol/LoadedImage.h"
#include "efi/Protocol/SimpleFileSystem.h"
#include "firmware/loader/LoaderLog.h"
#include "setup_model/HelperLib.h"

namespace {

// Turns a small text file on the loader's own volume into a RunConfig. Defaults are set first,
// then the file is read in one piece and cut at line feeds, and each line is split into a key word
// and a value that is applied on top. Lines are handled in order, so a later one replaces the
// setting of an earlier one. A missing or unreadable file leaves the defaults, and a line that is
// not accepted is reported on the console without stopping the rest.
constexpr UINTN kFileLimit = 2048;

struct RunWord {
  const char *Word;
  LoaderRun Run;
};
const RunWord kRuns[] = {{"smoke", RunSmoke}, {"setup", RunSetup}, {"sendform", RunSendForm}, {"show", RunShow}};

// A line's first word and the rest (both trimmed) as views into Line.
struct LineParts {
  const char *Word;
  UINTN WordLength;
  const char *Value;
  UINTN ValueLength;
};

// Nothing is copied or terminated, so the parts are valid only as long as Line and must be used
// with their lengths. " timeout 30" with a trailing carriage return is trimmed to 11 characters,
// giving the word at 1 with length 7 and the value at 9 with length 2. A blank line gives a word
// length of 0.
LineParts SplitLine(const char *Line, UINTN Length) {
  while (Length > 0 && (Line[Length - 1] == ' ' || Line[Length - 1] == '\r' || Line[Length - 1] == '\t')) {
    Length--;
  }
  UINTN At = 0;
  while (At < Length && (Line[At] == ' ' || Line[At] == '\t')) {
    At++;
  }
  LineParts Parts = {Line + At, 0, Line + Length, 0};
  while (At + Parts.WordLength < Length && Line[At + Parts.WordLength] != ' ' && Line[At + Parts.WordLength] != '\t') {
    Parts.WordLength++;
  }
  UINTN ValueAt = At + Parts.WordLength;
  while (ValueAt < Length && (Line[ValueAt] == ' ' || Line[ValueAt] == '\t')) {
    ValueAt++;
  }
  Parts.Value = Line + ValueAt;
  Parts.ValueLength = Length - ValueAt;
  return Parts;
}

// Both ends must be reached together, so neither "run" against "runs" nor the reverse matches.
// Case counts.
BOOLEAN Same(const char *Text, UINTN Length, const char *Word) {
  UINTN I = 0;
  for (; I < Length && Word[I] != 0; I++) {
    if (Text[I] != Word[I]) {
      return FALSE;
    }
  }
  return I == Length && Word[I] == 0;
}

BOOLEAN CopyWide(CHAR16 *Out, UINTN Capacity, const char *Text, UINTN Length) {
  // Text that does not fit with its terminator is refused whole, and Out is left untouched.
  if (Length + 1 > Capacity) {
    return FALSE;
  }
  for (UINTN I = 0; I < Length; I++) {
    Out[I] = static_cast<UINT8>(Text[I]);
  }
  Out[Length] = 0;
  return TRUE;
}

// Takes digits only, with no sign or blank, and writes Value only on success. Limit must be at
// least 9, or the subtraction below would wrap.
BOOLEAN ParseDecimal(const char *Text, UINTN Length, UINT32 Limit, UINT32 *Value) {
  UINT32 V = 0;
  if (Length == 0) {
    return FALSE;
  }
  for (UINTN I = 0; I < Length; I++) {
    // Tests before multiplying, so V can neither pass Limit nor overflow. With 600 as the limit,
    // the last digit of "600" compares 60 with 600 / 10 = 60 and passes; that of "601" compares 60
    // with 599 / 10 = 59 and fails.
    if (Text[I] < '0' || Text[I] > '9' || V > (Limit - static_cast<UINT32>(Text[I] - '0')) / 10) {
      return FALSE;
    }
    V = V * 10 + static_cast<UINT32>(Text[I] - '0');
  }
  *Value = V;
  return TRUE;
}

INT32 HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" into a GUID.
BOOLEAN ParseGuid(const char *Text, UINTN Length, EFI_GUID *Guid) {
  if (Length != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-') {
    return FALSE;
  }
  UINT8 Bytes[16];
  UINTN Count = 0;
  for (UINTN I = 0; I < 36; I++) {
    if (Text[I] == '-') {
      continue;
    }
    INT32 High = HexDigit(Text[I]);
    INT32 Low = I + 1 < 36 ? HexDigit(Text[I + 1]) : -1;
    if (High < 0 || Low < 0 || Count == 16) {
      return FALSE;
    }
    Bytes[Count++] = static_cast<UINT8>(High * 16 + Low);
    // Steps over the second digit of the pair; the loop itself steps over the first.
    I++;
  }
  if (Count != 16) {
    return FALSE;
  }
  // The text spells the first three fields with the high byte first, so they are built by shifts.
  // The last eight bytes are kept in text order.
  Guid->Data1 = (static_cast<UINT32>(Bytes[0]) << 24) | (static_cast<UINT32>(Bytes[1]) << 16) |
                (static_cast<UINT32>(Bytes[2]) << 8) | Bytes[3];
  Guid->Data2 = static_cast<UINT16>((Bytes[4] << 8) | Bytes[5]);
  Guid->Data3 = static_cast<UINT16>((Bytes[6] << 8) | Bytes[7]);
  CopyBytes(Guid->Data4, Bytes + 8, 8);
  return TRUE;
}

// Returns FALSE for an unknown key word or a bad value, which makes the caller report the line.
BOOLEAN ApplyLine(const LineParts &L, RunConfig *Config) {
  if (Same(L.Word, L.WordLength, "run")) {
    for (const RunWord &R : kRuns) {
      if (Same(L.Value, L.ValueLength, R.Word)) {
        Config->Run = R.Run;
        return TRUE;
      }
    }
    return FALSE;
  }
  if (Same(L.Word, L.WordLength, "timeout")) {
    UINT32 Seconds = 0;
    if (!ParseDecimal(L.Value, L.ValueLength, 600, &Seconds)) {
      return FALSE;
    }
    Config->TimeoutSeconds = static_cast<UINT16>(Seconds);
    return TRUE;
  }
  if (Same(L.Word, L.WordLength, "formset")) {
    // The value is everything after the key word, so a title may contain blanks.
    return L.ValueLength > 0 && CopyWide(Config->FormSetTitle, 80, L.Value, L.ValueLength);
  }
  if (Same(L.Word, L.WordLength, "variable")) {
    // The value is split again: its first word is the variable's name and the rest must be exactly
    // one GUID.
    const LineParts V = SplitLine(L.Value, L.ValueLength);
    if (V.WordLength == 0 || !CopyWide(Config->VariableName, 64, V.Word, V.WordLength) ||
        !ParseGuid(V.Value, V.ValueLength, &Config->VariableGuid)) {
      return FALSE;
    }
    Config->HaveVariable = TRUE;
    return TRUE;
  }
  if (Same(L.Word, L.WordLength, "display")) {
    Config->HaveDisplay = TRUE;
    // A new display line starts the list afresh. One without sizes is accepted and leaves
    // HaveDisplay set with a count of 0.
    Config->DisplayCount = 0;
    for (LineParts Rest = SplitLine(L.Value, L.ValueLength); Rest.WordLength > 0;
         Rest = SplitLine(Rest.Value, Rest.ValueLength)) {
      UINTN X = 0;
      while (X < Rest.WordLength && Rest.Word[X] != 'x') {
        X++;
      }
      DisplaySize Size = {};
      // Refuses a ninth size and a word without an 'x' before the parts around it are parsed:
      // "1024x768" has X = 4, leaving 4 digits before it and 3 after.
      if (Config->DisplayCount == 8 || X == Rest.WordLength ||
          !ParseDecimal(Rest.Word, X, 16384, &Size.Width) ||
          !ParseDecimal(Rest.Word + X + 1, Rest.WordLength - X - 1, 16384, &Size.Height)) {
        return FALSE;
      }
      Config->DisplaySizes[Config->DisplayCount++] = Size;
    }
    return TRUE;
  }
  return FALSE;
}

// The whole file (up to kFileLimit bytes) into Text; its length, 0 when there is none.
UINTN ReadRunFile(EFI_HANDLE ImageHandle, char *Text) {
  EFI_LOADED_IMAGE_PROTOCOL *Self = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_FILE_PROTOCOL *File = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self))) ||
      Self == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Self->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                                    reinterpret_cast<VOID **>(&Volume))) ||
      Volume == nullptr || EFI_ERROR(Volume->OpenVolume(Volume, &Root)) || Root == nullptr) {
    return 0;
  }
  UINTN Size = 0;
  if (!EFI_ERROR(Root->Open(Root, &File, const_cast<CHAR16 *>(u"\\am4run.txt"), EFI_FILE_MODE_READ, 0)) &&
      File != nullptr) {
    // Size goes in as the buffer's capacity and comes back as the bytes read, so a longer file is
    // cut at the limit.
    Size = kFileLimit;
    if (EFI_ERROR(File->Read(File, &Size, Text))) {
      Size = 0;
    }
    File->Close(File);
  }
  Root->Close(Root);
  return Size;
}

}  // namespace

const CHAR16 *RunName(LoaderRun Run) {
  switch (Run) {
    case RunSetup: return u"setup";
    case RunSendForm: return u"sendform";
    case RunShow: return u"show";
    default: return u"smoke";
  }
}

VOID ReadRunConfig(EFI_HANDLE ImageHandle, RunConfig *Config) {
  SetBytes(Config, sizeof(*Config), 0);
  Config->Run = RunSmoke;
  Config->TimeoutSeconds = 5;
  static char Text[kFileLimit];
  const UINTN Size = ReadRunFile(ImageHandle, Text);
  UINTN Start = 0;
  // Runs one step past the text so that a last line without a line feed is handled too. The At <
  // Size test keeps that step from reading Text[Size].
  for (UINTN At = 0; At <= Size; At++) {
    if (At < Size && Text[At] != '\n') {
      continue;
    }
    const LineParts Parts = SplitLine(Text + Start, At - Start);
    if (Parts.WordLength > 0 && Parts.Word[0] != '#' && !ApplyLine(Parts, Config)) {
      CHAR16 Line[100];
      // The report shows at most 99 characters, which always fit with the terminator.
      CopyWide(Line, 100, Text + Start, At - Start < 99 ? At - Start : 99);
      ConsoleLine(u"run file: line left out: %s", Line);
    }
    Start = At + 1;
  }
}
