// Installer mode: what start-up does around the main dialog when the file
// carries a program to run after the unzip. Its state is written only through
// these functions, and nothing but the folder it made is ever deleted.
#pragma once
#include <stdint.h>

bool installerMode();
// The fresh folder --temp made, the one the unzip goes to; empty without one.
const char *installFolder();
// The main dialog's word that an Unzip succeeded: the program is to run.
void noteUnzipDone();
// Cuts the command tail at the first "--" standing alone outside double
// quotes: what follows is handed to the program, what comes before stays the
// stub's own options.
void splitPassedSwitches(char *tail);
// --temp: a fresh folder under TEMP (installFolder) becomes the Unzip-to
// folder, and the unzip starts at once. False when none could be made (the
// user was told).
bool prepareInstallFolder();
// After the dialog: runs the program when the unzip succeeded, removes the
// fresh folder, and returns the exit code the process ends with.
int32_t finishInstall(int32_t exitCode);
// Deletes the folder start-up made, if any, and nothing else. A failure that
// ends start-up still removes it.
void removeInstallFolder();
