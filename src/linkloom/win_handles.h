// The Win32 handle types the desktop UI's headers name, declared exactly as <windows.h>
// declares them, so a header can name a handle without pulling in the whole SDK.
#pragma once

struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
struct HFONT__;
typedef HFONT__* HFONT;
struct HICON__;
typedef HICON__* HICON;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HDC__;
typedef HDC__* HDC;
