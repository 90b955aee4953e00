// The password dialog run before an Unzip of a protected archive.
#pragma once
#include <windows.h>

#include "image/dialog_ids.h"

bool askPassword(HWND owner);   // false when the user cancelled
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
