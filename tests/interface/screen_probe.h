// What the end-to-end tests read off the real screen and the widget tree: colours of pixels
// and the native widgets of a registered type (the overlays drawn over the pages).

#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <string>

using Colour = std::array<int, 3>;

// The colour of one screen pixel; { -1, -1, -1 } when it cannot be read.
Colour colour_at(int x, int y);
bool near(Colour a, Colour b, int tolerance = 6);

// The first widget under `root`, `root` and internal children included, that `match` accepts.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);
// The same over every mapped toplevel window.
GtkWidget* find_in_shown_windows(const std::function<bool(GtkWidget*)>& match);

// The widgets whose type is `type_name` under `root`, or in every toplevel when `root` is null.
int widgets_of_type(const char* type_name, GtkWidget* root = nullptr);
// The first mapped widget of that type in any toplevel; null when none is mapped.
GtkWidget* mapped_widget_of_type(const char* type_name);

// The address shown by the web view under the pointer; empty when the pointer is over none.
std::string web_view_uri_under_pointer();

// Whether a popup window is on screen: a menu, a page's list of choices, a tooltip.
bool popup_window_shown();
