// Start-up and the C++ pieces of the firmware build: the global constructor table, atexit,
// the pure-virtual trap, operator new/delete over malloc.
#include <stddef.h>
#include <stdlib.h>

#include "firmware/runtime/Runtime.h"

typedef void(__cdecl *Am4RtInitFunction)(void);

// The linker orders the .CRT$XC* sections by name: our two markers bound the table of
// constructors the compiler puts in .CRT$XCU.
__attribute__((section(".CRT$XCA"), used)) static Am4RtInitFunction gCtorsBegin = nullptr;
__attribute__((section(".CRT$XCZ"), used)) static Am4RtInitFunction gCtorsEnd = nullptr;

namespace {

constexpr int kMaxExitHandlers = 64;
void (*gExitHandlers[kMaxExitHandlers])(void);
int gExitHandlerCount = 0;
bool gInitialised = false;

}  // namespace

extern "C" {

int _fltused = 0;

int atexit(void (*Handler)(void)) {
  if (gExitHandlerCount >= kMaxExitHandlers) {
    return -1;
  }
  gExitHandlers[gExitHandlerCount++] = Handler;
  return 0;
}

VOID Am4RuntimeInit(EFI_SYSTEM_TABLE *SystemTable) {
  gAm4RtBootServices = SystemTable->BootServices;
  gAm4RtConsole = SystemTable->ConOut;
  gAm4RtRuntimeServices = SystemTable->RuntimeServices;
  if (gInitialised) {
    return;
  }
  gInitialised = true;
  for (Am4RtInitFunction *F = &gCtorsBegin + 1; F < &gCtorsEnd; F++) {
    if (*F != nullptr) {
      (*F)();
    }
  }
}

VOID Am4RuntimeExit(VOID) {
  while (gExitHandlerCount > 0) {
    gExitHandlers[--gExitHandlerCount]();
  }
}

int _purecall(void) { __builtin_trap(); }

__attribute__((noreturn)) void abort(void) { __builtin_trap(); }

__attribute__((noreturn)) void exit(int) {
  Am4RuntimeExit();
  __builtin_trap();
}

}  // extern "C"

void *operator new(size_t Size) { return malloc(Size); }
void *operator new[](size_t Size) { return malloc(Size); }
void operator delete(void *Block) noexcept { free(Block); }
void operator delete[](void *Block) noexcept { free(Block); }
void operator delete(void *Block, size_t) noexcept { free(Block); }
void operator delete[](void *Block, size_t) noexcept { free(Block); }
