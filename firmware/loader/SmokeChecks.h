// Checks the smoke loader runs on the firmware's C libraries; each prints lines through Print.
#ifndef FIRMWARE_LOADER_SMOKE_CHECKS_H
#define FIRMWARE_LOADER_SMOKE_CHECKS_H

typedef void (*SmokePrint)(const char *Line);

void RunGraphicsChecks(SmokePrint Print);

#endif  // FIRMWARE_LOADER_SMOKE_CHECKS_H
