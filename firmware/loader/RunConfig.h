// What the loader is asked to do: the file "\am4run.txt" on the loader's own volume, one
// "word value" per line (a run script writes it; without it the loader does the smoke run):
//   run smoke|setup|sendform|show   the run (default smoke)
//   timeout N                       setup: the handshake's hot-key wait in seconds (default 5)
//   formset TITLE                   sendform: the title of the formset to show
//   variable NAME GUID              setup, show: a variable printed at the start
//   display [WxH ...]               the display offers its current mode and these sizes
//                                   (BoardDisplay.h); without the word: every firmware mode
// Unknown words and malformed values are reported and left out.
#ifndef FIRMWARE_LOADER_RUN_CONFIG_H
#define FIRMWARE_LOADER_RUN_CONFIG_H

#include "efi/Uefi.h"
#include "firmware/loader/BoardDisplay.h"

enum LoaderRun : UINT8 { RunSmoke, RunSetup, RunSendForm, RunShow };

struct RunConfig {
  LoaderRun Run;
  UINT16 TimeoutSeconds;
  CHAR16 FormSetTitle[80];
  CHAR16 VariableName[64];
  EFI_GUID VariableGuid;
  BOOLEAN HaveVariable;
  BOOLEAN HaveDisplay;
  UINT32 DisplayCount;
  DisplaySize DisplaySizes[8];
};

// Reads the file from the volume the image was loaded from; *Config keeps the defaults for
// whatever the file does not say (or when there is no file).
VOID ReadRunConfig(EFI_HANDLE ImageHandle, RunConfig *Config);

const CHAR16 *RunName(LoaderRun Run);

#endif  // FIRMWARE_LOADER_RUN_CONFIG_H
