// The password dialog run before an Unzip of a protected archive.
#pragma once
#include <windows.h>

#define IDC_PASSWORD_PROMPT 401
#define IDC_PASSWORD 402

bool askPassword(HWND owner);   // false when the user cancelled
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
