/* Prints "shown" when the X server's current cursor image has a visible pixel, else
 * "hidden": the window tests use it to see whether the system's cursor shows over the
 * analyser's window (a screenshot of the window never contains the cursor). */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (!image) return 2;
    int visible = 0;
    for (int i = 0; i < image->width * image->height; ++i)
        if ((image->pixels[i] >> 24) & 0xFF) visible = 1;
    puts(visible ? "shown" : "hidden");
    XFree(image);
    XCloseDisplay(d);
    return 0;
}
