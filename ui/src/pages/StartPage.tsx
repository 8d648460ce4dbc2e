import type { ShellModel } from "../shell/useShellModel";

/** The page of a tab without an address. */
export function StartPage({ model }: { model: ShellModel }) {
  return (
    <section className="start-page">
      <div className="start-brand">
        <span className="start-mark" aria-hidden="true">
          Z
        </span>
        <span className="start-eyebrow">ZUVO</span>
      </div>
      <h1 className="start-heading">Where to?</h1>
      {!model.inShell && (
        <p className="start-note">Open Zuvo as a desktop application to browse the web.</p>
      )}
      {model.statusMessage && <p className="start-message">{model.statusMessage}</p>}
    </section>
  );
}
