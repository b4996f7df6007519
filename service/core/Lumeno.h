// What the service passes to the AAC application's window. The window is looked up by class
// each time; when the application is not running nothing is delivered and the caller goes on.
#pragma once

#include <windows.h>

HWND FindLumenoWindow();
// The registered control message, sent: 1 before a suspend, 2 after a resume, 3 to close.
void SendLumenoControl(UINT controlMessage, WPARAM command);
// A key event: the letter posted as WM_SERIAL_BYTE with lParam 3.
void PostLumenoKey(wchar_t letter);
