// X errors under the toolkit as the program starts it: a request on a window another client took
// away fails on the server, and the program goes on instead of ending; the toolkit's own traps
// around such requests still see their errors.
// Google Test first: X11's headers define names (None) that its own headers use.
#include <gtest/gtest.h>

#include "tests/gtk/GtkDisplay.h"

#include <gdk/gdkx.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace {

class XErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtkscreen::OpenDisplay()) << "no Xvfb or no GTK display";
        display = gdk_display_get_default();
        x = gdk_x11_display_get_xdisplay(display);
        // Another client's window, destroyed: what a tray's socket is once the tray has ended.
        other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
        gonePixmap = XCreatePixmap(other, gone, 4, 4, DefaultDepth(other, DefaultScreen(other)));
        XFreePixmap(other, gonePixmap);
        XDestroyWindow(other, gone);
        XSync(other, False);
    }
    void TearDown() override {
        if (other)
            XCloseDisplay(other);
    }

    GdkDisplay* display = nullptr;
    Display* x = nullptr;
    Display* other = nullptr;
    ::Window gone = 0;
    Pixmap gonePixmap = 0;
};

struct Request {
    const char* name;
    std::function<void(Display*, ::Window, Pixmap)> send;
};

// GDK's own answer to an error outside its traps ends the process, so getting past the sync is
// the proof.
TEST_F(XErrorTest, RequestsOnWhatAnotherClientDestroyedFailWithoutEndingTheProgram) {
    const Request requests[] = {
        {"ChangeWindowAttributes",
         [](Display* d, ::Window w, Pixmap) { XSelectInput(d, w, StructureNotifyMask); }},
        {"ChangeProperty",
         [](Display* d, ::Window w, Pixmap) {
             const unsigned char v[] = "x";
             XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, v, 1);
         }},
        {"MapWindow", [](Display* d, ::Window w, Pixmap) { XMapWindow(d, w); }},
        {"ConfigureWindow", [](Display* d, ::Window w, Pixmap) { XMoveResizeWindow(d, w, 1, 1, 5, 5); }},
        {"FreePixmap", [](Display* d, ::Window, Pixmap p) { XFreePixmap(d, p); }},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        r.send(x, gone, gonePixmap);
        XSync(x, False);
        gdk_display_sync(display);
    }
    // The connection still serves the toolkit.
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(w);
    EXPECT_TRUE(gtk_widget_get_realized(w));
    gtk_widget_destroy(w);
}

TEST_F(XErrorTest, TheToolkitsTrapsStillSeeTheirOwnErrors) {
    XWindowAttributes a{};
    gdk_x11_display_error_trap_push(display);
    XGetWindowAttributes(x, gone, &a);
    EXPECT_EQ(gdk_x11_display_error_trap_pop(display), BadWindow);

    // Nested: the inner trap has the error, the outer none.
    gdk_x11_display_error_trap_push(display);
    gdk_x11_display_error_trap_push(display);
    XSelectInput(x, gone, StructureNotifyMask);
    EXPECT_EQ(gdk_x11_display_error_trap_pop(display), BadWindow);
    EXPECT_EQ(gdk_x11_display_error_trap_pop(display), Success);

    // A trap lifted without a look lets its late error go, and the next trap starts clean.
    gdk_x11_display_error_trap_push(display);
    XMapWindow(x, gone);
    gdk_x11_display_error_trap_pop_ignored(display);
    gdk_x11_display_error_trap_push(display);
    XSync(x, False);
    EXPECT_EQ(gdk_x11_display_error_trap_pop(display), Success);
}

} // namespace
