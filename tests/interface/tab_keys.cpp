/*
 * Tops the main window up to `count` tabs with real key presses, then checks that the interface
 * shows as many.
 */
#include "e2e_harness.h"
#include "x_input.h"

namespace zuvo::e2e {

void BrowserHarness::open_tabs(std::size_t count)
{
    while (tab_ids_of("main").size() < count) {
        const auto before = tab_ids_of("main").size();
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        // Without this wait, the loop could miss a tab still opening and press once too often.
        ASSERT_TRUE(eventually([&] { return tab_ids_of("main").size() == before + 1; }, "Ctrl+T opening a tab"));
    }
    // Pinned tabs are counted with the rows.
    ASSERT_TRUE(
        script_answers("String(document.querySelectorAll('[data-tab-id]').length)", js_string(std::to_string(count))));
}

} // namespace zuvo::e2e
