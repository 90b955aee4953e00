// About, Help, Browse and Run Palvix: the main dialog's other buttons. None
// of them ends the dialog or starts an unzip: the main dialog does.
#pragma once
#include <windows.h>

void showAbout(HWND dialog);
void showHelp();
void browseFolder(HWND dialog);
bool runArchiver();   // true when the archiver was started

// The registry key whose default value is the archiver's open command.
#define ARCHIVER_COMMAND_KEY "palvix\\shell\\open\\command"
