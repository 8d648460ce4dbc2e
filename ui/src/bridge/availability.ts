/** The commands the core binds but does not build yet (some are called only by pages). */
export const NOT_BUILT: ReadonlySet<string> = new Set([]);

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
