// The password dialog run before an Unzip of a protected archive. It takes
// the password and never checks it: the decryption does.
#pragma once
#include <windows.h>

#include "image/dialog_ids.h"

bool askPassword(HWND owner);   // false when the user cancelled
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
