// The one door to the core. Every command call and every event subscription
// of the interface goes through this module, so tests can swap the native
// object underneath for a fake (see ui/src/test/fakeBridge.ts).
import type { BridgeEvent, CommandArgs, CommandName, CommandResult, EventMap, EventName } from "./contract";

export type Unlisten = () => void;

/**
 * What the shell injects into its interface web views as `window.__ZUVO__`
 * (frozen, present only inside the shell). Shell facilities such as the window
 * title and native menus are invokes with "plugin:" names.
 */
export interface NativeBridge {
  readonly label: string;
  readonly windowLabel: string;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (event: { event: string; payload: unknown }) => void): Unlisten;
}

export interface NativeMenuItem {
  id: string;
  text: string;
  /** Headers and notes are shown greyed out; a shell that cannot grey them answers "" for them. */
  enabled?: boolean;
  /** A line between groups of items (its id and text are not shown). */
  separator?: boolean;
  /** The items of a submenu this item opens. */
  items?: NativeMenuItem[];
}

declare global {
  interface Window {
    __ZUVO__?: NativeBridge;
  }
}

export const OUTSIDE_SHELL_ERROR = "This action needs the Zuvo desktop application";

function native(): NativeBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = window.__ZUVO__;
  return bridge && typeof bridge === "object" ? bridge : undefined;
}

/** True when the page runs inside our desktop shell. */
export function isInShell(): boolean {
  return native() !== undefined;
}

/**
 * Native popovers are used whenever we are in the shell: page views are native
 * widgets laid over the page slot and would cover anything drawn in the page.
 */
export function isNativeMode(): boolean {
  return isInShell();
}

/** The error text of a failed call, to be shown verbatim. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(error);
}

type ArgsParam<N extends CommandName> =
  Record<string, never> extends CommandArgs<N> ? [args?: CommandArgs<N>] : [args: CommandArgs<N>];

export async function invokeCommand<N extends CommandName>(name: N, ...rest: ArgsParam<N>): Promise<CommandResult<N>> {
  // The core rejects with one sentence; it stays the error's message untouched.
  return (await invokeRaw(name, (rest[0] ?? {}) as Record<string, unknown>)) as CommandResult<N>;
}

async function invokeRaw(name: string, args: Record<string, unknown>): Promise<unknown> {
  const bridge = native();
  if (!bridge) throw new Error(OUTSIDE_SHELL_ERROR);
  try {
    return await bridge.invoke(name, args);
  } catch (error) {
    throw new Error(errorText(error));
  }
}

function listenRaw(name: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const bridge = native();
  if (!bridge) return Promise.reject(new Error(OUTSIDE_SHELL_ERROR));
  try {
    return Promise.resolve(bridge.listen(name, (event) => handler(event.payload)));
  } catch (error) {
    return Promise.reject(new Error(errorText(error)));
  }
}

export function listenEvent<E extends EventName>(name: E, handler: (event: BridgeEvent<E>) => void): Promise<Unlisten> {
  return listenRaw(name, (payload) => handler({ event: name, payload: payload as EventMap[E] }));
}

/** This window's label ("main" or "browser-window-N"); "" outside the shell. */
export function currentWindowLabel(): string {
  const bridge = native();
  return bridge ? (bridge.windowLabel ?? bridge.label ?? "") : "";
}

export async function setWindowTitle(title: string): Promise<void> {
  await invokeRaw("plugin:window|set_title", { title });
}

/** Runs the handler whenever the window moves or is resized. */
export async function listenWindowGeometry(handler: () => void): Promise<Unlisten> {
  const moved = await listenRaw("zuvo://window-moved", handler);
  try {
    const resized = await listenRaw("zuvo://window-resized", handler);
    return () => {
      moved();
      resized();
    };
  } catch (error) {
    moved();
    throw error;
  }
}

/**
 * Shows a native pop-up menu at a point of the window (CSS pixels) and
 * answers the chosen item's id, or null when it was dismissed. A menu opened
 * from the keyboard shows with its first item selected.
 */
export async function popupNativeMenu(
  x: number,
  y: number,
  items: NativeMenuItem[],
  options: { selectFirst?: boolean } = {},
): Promise<string | null> {
  const chosen = await invokeRaw("plugin:menu|popup", {
    x,
    y,
    items,
    ...(options.selectFirst ? { selectFirst: true } : {}),
  });
  return typeof chosen === "string" ? chosen : null;
}

/**
 * Subscribes for the lifetime of an effect: when the effect is torn down
 * before the subscription resolves, it is dropped as soon as it arrives.
 */
export function subscription(start: () => Promise<Unlisten>, onError?: (message: string) => void): Unlisten {
  let cancelled = false;
  let unlisten: Unlisten | undefined;
  start().then(
    (stop) => {
      if (cancelled) stop();
      else unlisten = stop;
    },
    (error) => {
      if (!cancelled) onError?.(errorText(error));
    },
  );
  return () => {
    cancelled = true;
    unlisten?.();
  };
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The shell's open panel for one file; null when nothing was chosen. */
export async function chooseFileToOpen(filters: FileFilter[]): Promise<string | null> {
  const path = await invokeRaw("plugin:dialog|open", { filters, multiple: false, directory: false });
  return typeof path === "string" ? path : null;
}

/** The shell's save panel with a proposed name; null when it was cancelled. */
export async function chooseFileToSave(defaultPath: string, filters: FileFilter[]): Promise<string | null> {
  const path = await invokeRaw("plugin:dialog|save", { defaultPath, filters });
  return typeof path === "string" ? path : null;
}
