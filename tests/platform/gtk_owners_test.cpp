// The owners of the GTK platform release what they hold exactly once, floating
// references included; a slip here is a leak per call or a crash much later.

#include "platform/gtk/gtk_owners.h"

#include <gtest/gtest.h>

using namespace zuvo::platform;

namespace {

// Counts finalisations through a weak reference.
struct Watch {
    int finalised = 0;
    static void notify(gpointer data, GObject*) { ++static_cast<Watch*>(data)->finalised; }
    template<typename T>
    T* watch(T* object)
    {
        g_object_weak_ref(G_OBJECT(object), notify, this);
        return object;
    }
};

void count_release(gpointer data)
{
    ++*static_cast<int*>(data);
}

} // namespace

TEST(GtkOwners, ObjectReferencesAreReleasedOnce)
{
    enum class Take { Adopt, Ref, Sink };
    struct Case {
        const char* name;
        bool floating; // made as a GInitiallyUnowned
        bool held; // another owner keeps its own reference throughout
        Take take;
    } cases[] = {
        { "a full reference adopted", false, false, Take::Adopt },
        { "a borrowed object referenced", false, true, Take::Ref },
        { "a floating object sunk", true, false, Take::Sink },
        { "an object already sunk by its container", true, true, Take::Sink },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watch watch;
        GObject* object
            = watch.watch(G_OBJECT(g_object_new(c.floating ? G_TYPE_INITIALLY_UNOWNED : G_TYPE_OBJECT, nullptr)));
        if (c.held && c.floating)
            g_object_ref_sink(object);
        {
            GObjectPtr<GObject> owner = c.take == Take::Adopt ? GObjectPtr<GObject>(object)
                : c.take == Take::Ref                         ? take_ref(object)
                                                              : take_sunk(object);
            EXPECT_FALSE(g_object_is_floating(owner.get()));
            GObjectPtr<GObject> moved = std::move(owner);
            EXPECT_EQ(watch.finalised, 0);
        }
        EXPECT_EQ(watch.finalised, c.held ? 0 : 1);
        if (c.held)
            g_object_unref(object);
        EXPECT_EQ(watch.finalised, 1);
    }
}

TEST(GtkOwners, FloatingVariantIsReleasedByItsOwner)
{
    // A variant built from bytes keeps them until it goes, so the bytes show when it does.
    int released = 0;
    static const char kText[] = "payload";
    GBytesPtr bytes(g_bytes_new_with_free_func(kText, sizeof kText, count_release, &released));
    {
        GVariantPtr variant = take_sunk(g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE));
        EXPECT_FALSE(g_variant_is_floating(variant.get()));
        bytes.reset();
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);

    // A variant that is not floating is taken as it is, not given a second reference.
    released = 0;
    bytes.reset(g_bytes_new_with_free_func(kText, sizeof kText, count_release, &released));
    GVariant* held = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE));
    bytes.reset();
    {
        GVariantPtr variant(held);
    }
    EXPECT_EQ(released, 1);
}

TEST(GtkOwners, ErrorSlotKeepsTheLatestErrorOnly)
{
    GErrorPtr error;
    EXPECT_FALSE(error);
    EXPECT_EQ(error.message_or("no reason given"), "no reason given");

    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "first");
    ASSERT_TRUE(error);
    // Handing the slot out again frees the old error: GLib refuses to overwrite a set one.
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "second");
    EXPECT_EQ(error.message_or(""), "second");
    EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_FAILED));

    // A call that succeeds leaves the slot empty.
    GErrorPtr untouched;
    GObjectPtr<GFile> file(g_file_new_for_path("/"));
    GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
                                                 nullptr, untouched.out()));
    EXPECT_TRUE(info);
    EXPECT_FALSE(untouched);
}

TEST(GtkOwners, ListsReleaseWhatTheyOwn)
{
    Watch watch;
    GList* list = nullptr;
    for (int i = 0; i < 3; ++i)
        list = g_list_prepend(list, watch.watch(g_object_new(G_TYPE_OBJECT, nullptr)));
    {
        // Borrowed elements outlive the list.
        GListPtr borrowed(g_list_copy(list));
    }
    EXPECT_EQ(watch.finalised, 0);
    {
        GObjectListPtr owned(list);
    }
    EXPECT_EQ(watch.finalised, 3);
}
