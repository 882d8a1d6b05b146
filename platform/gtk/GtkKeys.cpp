/*
 * Maps a GDK key value to the Windows virtual-key code the program reads. Letters of either case
 * give the upper-case letter's code, digits their digit, F1 to F12 a run starting at 0x70, and a
 * fixed set of editing, modifier and arrow keys their VK_ codes. Any other key gives 0, and the
 * call is a pure function of its argument.
 */
#include "platform/gtk/GtkKeys.h"

#include <gdk/gdkkeysyms.h>

namespace afxgtk {

UINT VirtualKey(unsigned int keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    // 0x70 is VK_F1, so GDK's F5 gives 0x74.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return 0x70 + (keyval - GDK_KEY_F1);
    switch (keyval) {
    case GDK_KEY_BackSpace:
        return VK_BACK;
    case GDK_KEY_Tab:
    // Shift+Tab arrives as ISO_Left_Tab, so it stays a Tab with Shift held.
    case GDK_KEY_ISO_Left_Tab:
        return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return VK_MENU;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_space:
        return VK_SPACE;
    case GDK_KEY_Left:
        return VK_LEFT;
    case GDK_KEY_Up:
        return VK_UP;
    case GDK_KEY_Right:
        return VK_RIGHT;
    case GDK_KEY_Down:
        return VK_DOWN;
    default:
        return 0;
    }
}

} // namespace afxgtk
