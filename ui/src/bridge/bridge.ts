// The one door to the core. Every command call and every event subscription
// of the interface goes through this module, so tests can swap the native
// object underneath for a fake (see fakeBridge.ts).
import type {
  BridgeEvent,
  CommandArgs,
  CommandName,
  CommandResult,
  EventMap,
  EventName,
} from "./contract";

export type Unlisten = () => void;

/**
 * What the shell injects into its interface web views as `window.__ZUVO__`.
 * Only `adaptNative` knows this shape; the rest of the interface sees the
 * functions exported below.
 */
export interface NativeBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
  label: string | (() => string);
  setTitle(title: string): unknown;
  onWindowGeometry?(handler: () => void): Unlisten | Promise<Unlisten>;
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

export async function invokeCommand<N extends CommandName>(
  name: N,
  ...rest: ArgsParam<N>
): Promise<CommandResult<N>> {
  const bridge = native();
  if (!bridge) throw new Error(OUTSIDE_SHELL_ERROR);
  const args = (rest[0] ?? {}) as Record<string, unknown>;
  try {
    return (await bridge.invoke(name, args)) as CommandResult<N>;
  } catch (error) {
    // The core rejects with one sentence; keep it as the message untouched.
    throw new Error(errorText(error));
  }
}

export async function listenEvent<E extends EventName>(
  name: E,
  handler: (event: BridgeEvent<E>) => void,
): Promise<Unlisten> {
  const bridge = native();
  if (!bridge) throw new Error(OUTSIDE_SHELL_ERROR);
  return await bridge.listen(name, (payload) =>
    handler({ event: name, payload: payload as EventMap[E] }),
  );
}

/** This window's label ("main" or "browser-window-N"); "" outside the shell. */
export function currentWindowLabel(): string {
  const bridge = native();
  if (!bridge) return "";
  return typeof bridge.label === "function" ? bridge.label() : bridge.label;
}

export async function setWindowTitle(title: string): Promise<void> {
  const bridge = native();
  if (!bridge) throw new Error(OUTSIDE_SHELL_ERROR);
  await bridge.setTitle(title);
}

/** Runs the handler whenever the window moves or is resized. */
export async function listenWindowGeometry(handler: () => void): Promise<Unlisten> {
  const bridge = native();
  if (!bridge) throw new Error(OUTSIDE_SHELL_ERROR);
  if (bridge.onWindowGeometry) return await bridge.onWindowGeometry(handler);
  // Without a native notification the web view's own resize is the best we have.
  window.addEventListener("resize", handler);
  return () => window.removeEventListener("resize", handler);
}

/**
 * Subscribes for the lifetime of an effect: when the effect is torn down
 * before the subscription resolves, it is dropped as soon as it arrives.
 */
export function subscription(
  start: () => Promise<Unlisten>,
  onError?: (message: string) => void,
): Unlisten {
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
