// The keys of the keyboard as the program knows them: a GDK key value as the virtual-key code
// that WM_KEYDOWN and WM_KEYUP carry, or 0 for a key the program has no code for. Pure, so any
// thread may ask.
#pragma once

#include "platform/user/WinUser.h"

namespace afxgtk {

UINT VirtualKey(unsigned int keyval);

} // namespace afxgtk
