#include "x_input.h"

#include "platform/registry.h"

#include <chrono>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

Display* display()
{
    return gdk_x11_get_default_xdisplay();
}

// Real X events reach the window only through the main loop; let it turn after each one.
void settle()
{
    zuvo::platform::run_loop_until([] { return false; }, std::chrono::milliseconds(60));
}

} // namespace

bool move_pointer_to(int x, int y)
{
    if (!display())
        return false;
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XFlush(display());
    settle();
    return true;
}

bool set_button(unsigned button, bool down)
{
    if (!display())
        return false;
    XTestFakeButtonEvent(display(), button, down ? True : False, CurrentTime);
    XFlush(display());
    settle();
    return true;
}

bool click_pointer(unsigned button)
{
    if (!display())
        return false;
    XTestFakeButtonEvent(display(), button, True, CurrentTime);
    XFlush(display());
    settle();
    XTestFakeButtonEvent(display(), button, False, CurrentTime);
    XFlush(display());
    settle();
    return true;
}

bool press_keys(const std::vector<std::string>& keys)
{
    if (!display())
        return false;
    for (const auto& chord : keys) {
        std::vector<KeyCode> held;
        std::size_t start = 0;
        while (start <= chord.size()) {
            auto end = chord.find('+', start);
            if (end == std::string::npos)
                end = chord.size();
            const auto name = chord.substr(start, end - start);
            const KeySym sym = XStringToKeysym(name.c_str());
            const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display(), sym);
            if (code == 0)
                return false;
            XTestFakeKeyEvent(display(), code, True, CurrentTime);
            held.push_back(code);
            start = end + 1;
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            XTestFakeKeyEvent(display(), *it, False, CurrentTime);
        XFlush(display());
        settle();
    }
    return true;
}

bool type_text(const std::string& text)
{
    for (char c : text) {
        std::string name(1, c);
        if (c == ' ')
            name = "space";
        else if (c == '.')
            name = "period";
        else if (c == '-')
            name = "minus";
        else if (c == '/')
            name = "slash";
        else if (c == ':')
            name = "Shift_L+colon";
        else if (c == '_')
            name = "Shift_L+underscore";
        else if (c >= 'A' && c <= 'Z')
            name = "Shift_L+" + name;
        if (!press_keys({ name }))
            return false;
    }
    return true;
}

std::vector<unsigned> screen_pixels(int x, int y, int width, int height)
{
    std::vector<unsigned> out;
    if (!display() || width <= 0 || height <= 0)
        return out;
    XImage* image = XGetImage(display(), DefaultRootWindow(display()), x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.reserve(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            out.push_back(unsigned(XGetPixel(image, column, row) & 0xffffff));
    XDestroyImage(image);
    return out;
}
