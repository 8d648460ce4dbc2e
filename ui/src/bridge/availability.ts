/** The commands the core binds but does not build yet (some are called only by pages). */
export const NOT_BUILT: ReadonlySet<string> = new Set([
  "clear_tab_split",
  "control_address_suggestions_popover",
  "focus_browser_tab",
  "get_tab_folders",
  "move_tab_to_new_window",
  "open_link_in_new_tab",
  "open_link_in_new_window",
  "open_link_in_tab_folder",
  "resize_tab_split",
  "select_address_suggestion",
  "set_tab_dragging",
  "split_tab",
  "sync_page_url",
]);

// Commands a test's fake core answers as the core will once it builds them.
const assumed = new Set<string>();

/** Whether the core answers `name`; a control whose command it lacks is shown disabled. */
export function isBuilt(name: string): boolean {
  return !NOT_BUILT.has(name) || assumed.has(name);
}

/** For the fake core only: `name` is answered although the core does not build it yet. */
export function assumeAnswered(name: string, answered: boolean): void {
  if (answered) assumed.add(name);
  else assumed.delete(name);
}
