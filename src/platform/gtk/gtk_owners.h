#pragma once
// Owners for what GLib, GObject, WebKit and cairo hand us: each releases its reference
// exactly once, whichever way the function leaves. They only take what we own; widgets
// packed into a container and values whose ownership GTK or WebKit takes stay plain
// pointers.
//
// A *_new or *_finish function gives a full reference: adopt it with the owner's
// constructor. take_ref() adds a reference of our own to a borrowed object; take_sunk()
// claims a floating one (a GInitiallyUnowned, a GVariant from a builder) so that it is
// ours to release even when the callee does not sink it.

#include <cairo.h>
#include <glib-object.h>
#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace zuvo::platform {

template<auto Release>
struct ReleaseWith {
    template<typename T>
    void operator()(T* pointer) const
    {
        Release(pointer);
    }
};

template<typename T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

template<typename T>
using GObjectPtr = Owned<T, g_object_unref>;

template<typename T>
GObjectPtr<T> take_ref(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

template<typename T>
GObjectPtr<T> take_sunk(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

// Text that GLib allocated (g_free).
using GCharPtr = Owned<char, g_free>;
// A NULL-terminated array of such texts (g_strfreev).
using GStrvPtr = Owned<char*, g_strfreev>;

inline std::string text_of(const GCharPtr& text)
{
    return text ? text.get() : "";
}

using GVariantPtr = Owned<GVariant, g_variant_unref>;
inline GVariantPtr take_sunk(GVariant* variant)
{
    return GVariantPtr(variant ? g_variant_ref_sink(variant) : nullptr);
}

using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GMainLoopPtr = Owned<GMainLoop, g_main_loop_unref>;

inline void free_list(GList* list)
{
    g_list_free(list);
}
inline void free_object_list(GList* list)
{
    g_list_free_full(list, g_object_unref);
}
inline void free_text_list(GSList* list)
{
    g_slist_free_full(list, g_free);
}
// A list whose elements are borrowed (gtk_container_get_children).
using GListPtr = Owned<GList, free_list>;
// A list that owns a reference on each element (g_app_info_get_all).
using GObjectListPtr = Owned<GList, free_object_list>;
// A list of texts that GLib allocated (gtk_file_chooser_get_filenames).
using GTextListPtr = Owned<GSList, free_text_list>;

using ScriptReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ContentFilterPtr = Owned<WebKitUserContentFilter, webkit_user_content_filter_unref>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

using CairoSurfacePtr = Owned<cairo_surface_t, cairo_surface_destroy>;
using CairoRegionPtr = Owned<cairo_region_t, cairo_region_destroy>;

// The GError of one call: hand out() to the function that may fail, read it after.
class GErrorPtr {
public:
    GErrorPtr() = default;
    explicit GErrorPtr(GError* error) : m_error(error) { }
    ~GErrorPtr() { reset(); }
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;

    GError** out()
    {
        reset();
        return &m_error;
    }
    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    // The error's message, or `fallback` when the call failed without saying why.
    std::string message_or(const char* fallback) const { return m_error ? m_error->message : fallback; }

private:
    void reset()
    {
        if (m_error)
            g_error_free(m_error);
        m_error = nullptr;
    }
    GError* m_error = nullptr;
};

} // namespace zuvo::platform
