// The one way the interface's actions call the core: a failed call shows the
// core's sentence in the status line, and the caller gets an answer it can test.
import { errorText, invokeCommand } from "../bridge/bridge";
import type { CommandArgs, CommandName, CommandResult } from "../bridge/contract";
import type { ShellStore } from "./store";

export type Answer<T> = { ok: true; value: T } | { ok: false };

/** Shows why something failed, in the status line. */
export function showFailure(store: ShellStore, error: unknown): void {
  store.setState({ statusMessage: errorText(error) });
}

/**
 * Runs calls to the core (or the shell's own facilities): a failure is shown unless
 * `showIf` says no: the view that asked has gone, or another failure is the one shown.
 */
export async function reported<T>(
  store: ShellStore,
  call: () => Promise<T>,
  showIf?: () => boolean,
): Promise<Answer<T>> {
  try {
    return { ok: true, value: await call() };
  } catch (error) {
    if (!showIf || showIf()) showFailure(store, error);
    return { ok: false };
  }
}

type Invoke<N extends CommandName> = (name: N, args: CommandArgs<N>) => Promise<CommandResult<N>>;

/** Invokes one core command; its failure is shown as `reported` shows it. */
export function command<N extends CommandName>(
  store: ShellStore,
  name: N,
  args: CommandArgs<N>,
  showIf?: () => boolean,
): Promise<Answer<CommandResult<N>>> {
  return reported(store, () => (invokeCommand as Invoke<N>)(name, args), showIf);
}
