import { useEffect, useRef, useState } from "react";

/** The name field that replaces a title while renaming; Enter or leaving saves, Escape cancels. */
export function RenameField({
  label,
  initial,
  onSave,
  onCancel,
}: {
  label: string;
  initial: string;
  onSave: (text: string) => void;
  onCancel: () => void;
}) {
  const [text, setText] = useState(initial);
  const finished = useRef(false);
  const input = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  const finish = (save: boolean) => {
    if (finished.current) return;
    finished.current = true;
    if (save) onSave(text);
    else onCancel();
  };

  const stop = (event: { stopPropagation(): void }) => event.stopPropagation();

  return (
    <input
      ref={input}
      className="tab-rename-field"
      aria-label={label}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => {
        // The tree must not see key presses meant for the field.
        event.stopPropagation();
        if (event.key === "Enter") {
          event.preventDefault();
          finish(true);
        } else if (event.key === "Escape") {
          event.preventDefault();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
      onPointerDown={stop}
      onClick={stop}
      onDoubleClick={stop}
    />
  );
}
