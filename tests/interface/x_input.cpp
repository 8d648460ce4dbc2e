#include "x_input.h"

#include "platform/registry.h"
#include "support/time_limits.h"

#include <chrono>
#include <memory>

#include <webkit2/webkit2.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

Display* display()
{
    return gdk_x11_get_default_xdisplay();
}

} // namespace

// Real X events reach the window only through the main loop. Once the server has taken the
// event (XSync), the loop turns until nothing is ready: the window has handled it, as it
// handles a user's, before the next one is sent. A page that never rests (a title rewritten
// in a loop) keeps something ready at every turn: after a while, the event counts as handled
// once no X event waits for the window.
void settle_input()
{
    XSync(display(), False);
    const auto limit = zuvo::testing::wait_limit();
    const auto busy_after = std::chrono::steady_clock::now() + zuvo::testing::scaled(std::chrono::seconds(1));
    if (!zuvo::platform::run_loop_until(
            [&] {
                return !g_main_context_pending(nullptr)
                    || (std::chrono::steady_clock::now() >= busy_after && !gdk_events_pending());
            },
            limit))
        zuvo::testing::report_timeout("the main loop to handle an X event", limit);
}

namespace {

WebKitWebView* web_view_of(GtkWidget* widget)
{
    while (widget && !WEBKIT_IS_WEB_VIEW(widget))
        widget = gtk_widget_get_parent(widget);
    return widget ? WEBKIT_WEB_VIEW(widget) : nullptr;
}

// The web view that holds the keyboard: the focus of the active window (of the one mapped
// window while none is active); none while a dialog or a menu has it.
WebKitWebView* keyboard_view()
{
    GtkWindow* chosen = nullptr;
    int mapped = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        GtkWindow* window = GTK_WINDOW(l->data);
        if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL)
            continue;
        ++mapped;
        if (gtk_window_is_active(window) || !chosen)
            chosen = window;
        if (gtk_window_is_active(window))
            break;
    }
    g_list_free(toplevels);
    if (!chosen || (!gtk_window_is_active(chosen) && mapped > 1))
        return nullptr;
    GtkWidget* focus = gtk_window_get_focus(chosen);
    return focus && WEBKIT_IS_WEB_VIEW(focus) ? WEBKIT_WEB_VIEW(focus) : nullptr;
}

// A modal window (a question, a file dialog) other than `view`'s own is on screen: the view's
// scripts may wait on it.
bool modal_window_shown(WebKitWebView* view)
{
    GtkWidget* own = gtk_widget_get_toplevel(GTK_WIDGET(view));
    bool shown = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l && !shown; l = l->next)
        shown = GTK_WIDGET(l->data) != own && gtk_window_get_modal(GTK_WINDOW(l->data))
            && gtk_widget_get_mapped(GTK_WIDGET(l->data));
    g_list_free(toplevels);
    return shown;
}

// The web view under the pointer.
WebKitWebView* pointer_view()
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkWindow* under = seat ? gdk_device_get_window_at_position(gdk_seat_get_pointer(seat), nullptr, nullptr) : nullptr;
    gpointer widget = nullptr;
    if (under)
        gdk_window_get_user_data(under, &widget);
    return widget ? web_view_of(GTK_WIDGET(widget)) : nullptr;
}

// A web view handles input in its own process: the event goes there and its answer comes back
// (a key it did not take goes on to the window's shortcuts). A script sent after the event is
// answered after it, so once it answers the view has handled the event, as it handles one of a
// user's before the next arrives. A view that goes away answers with an error; one whose input
// opened a modal dialog answers once the dialog is answered, so the dialog ends the wait.
void wait_for_view(WebKitWebView* view)
{
    if (!view)
        return;
    auto answered = std::make_shared<bool>(false);
    webkit_web_view_evaluate_javascript(
        view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            **flag = true;
        },
        new std::shared_ptr<bool>(answered));
    const auto limit = zuvo::testing::wait_limit();
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    const bool handled
        = zuvo::platform::run_loop_until([&] { return *answered || !view || modal_window_shown(view); }, limit);
    if (view)
        g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    if (!handled)
        zuvo::testing::report_timeout("the web view to handle the input", limit);
}

void settle_pointer()
{
    settle_input();
    wait_for_view(pointer_view());
}

// `view` held weakly: a key may close it (Ctrl+W).
void settle_keys(WebKitWebView* view)
{
    if (view)
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    settle_input();
    wait_for_view(view);
    if (view)
        g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    settle_input();
}

void settle()
{
    settle_pointer();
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

bool set_button_unhandled(unsigned button, bool down)
{
    if (!display())
        return false;
    XTestFakeButtonEvent(display(), button, down ? True : False, CurrentTime);
    XSync(display(), False);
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

bool quick_click_pointer(unsigned button)
{
    if (!display())
        return false;
    XTestFakeButtonEvent(display(), button, True, CurrentTime);
    XTestFakeButtonEvent(display(), button, False, CurrentTime);
    XFlush(display());
    settle();
    return true;
}

namespace {

// Presses one chord ("Control_L+l") and releases it, held keys in reverse; nothing settles.
bool press_chord(const std::string& chord)
{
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
    return true;
}

} // namespace

bool set_key(unsigned long keysym, bool down)
{
    const KeyCode code = display() ? XKeysymToKeycode(display(), keysym) : 0;
    if (code == 0)
        return false;
    WebKitWebView* view = keyboard_view();
    XTestFakeKeyEvent(display(), code, down ? True : False, CurrentTime);
    XFlush(display());
    settle_keys(view);
    return true;
}

bool double_click_pointer(unsigned button)
{
    if (!display())
        return false;
    for (int click = 0; click < 2; ++click) {
        XTestFakeButtonEvent(display(), button, True, CurrentTime);
        XTestFakeButtonEvent(display(), button, False, CurrentTime);
    }
    XFlush(display());
    settle();
    return true;
}

bool press_keys(const std::vector<std::string>& keys)
{
    if (!display())
        return false;
    for (const auto& chord : keys) {
        // The key goes to the view that holds the keyboard as it is pressed.
        WebKitWebView* view = keyboard_view();
        if (!press_chord(chord))
            return false;
        settle_keys(view);
    }
    return true;
}

bool send_keys(const std::vector<std::string>& keys)
{
    if (!display())
        return false;
    for (const auto& chord : keys)
        if (!press_chord(chord))
            return false;
    XSync(display(), False);
    return true;
}

std::vector<std::string> keys_for_text(const std::string& text)
{
    std::vector<std::string> keys;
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
        keys.push_back(std::move(name));
    }
    return keys;
}

bool type_text(const std::string& text)
{
    return press_keys(keys_for_text(text));
}

bool press_keys_at_once(const std::vector<std::string>& keys)
{
    if (!display())
        return false;
    for (const auto& chord : keys)
        if (!press_chord(chord))
            return false;
    settle();
    return true;
}

std::vector<unsigned> screen_pixels(int x, int y, int width, int height)
{
    std::vector<unsigned> out;
    if (!display() || width <= 0 || height <= 0)
        return out;
    // A rectangle reaching past the screen is an X error, which ends the whole test program;
    // it cannot be read, so it reads as empty.
    const int screen = DefaultScreen(display());
    if (x < 0 || y < 0 || x + width > DisplayWidth(display(), screen) || y + height > DisplayHeight(display(), screen))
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
