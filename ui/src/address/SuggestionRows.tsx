import type { MouseEvent } from "react";
import type { AddressSuggestionRow } from "../bridge/types";

interface Props {
  rows: readonly AddressSuggestionRow[];
  selectedIndex: number;
  onChoose(row: AddressSuggestionRow): void;
  /** The in-page list keeps focus in the address field while a row is pressed. */
  keepFocus?: boolean;
  idPrefix?: string;
}

/** The suggestion rows, shared by the in-page list and the popup page. */
export function SuggestionRows({ rows, selectedIndex, onChoose, keepFocus = false, idPrefix }: Props) {
  const holdFocus = (event: MouseEvent) => {
    if (keepFocus) event.preventDefault();
  };
  return rows.map((row, index) => {
    const selected = index === selectedIndex;
    return (
      <button
        key={`${row.source}:${row.url}`}
        id={idPrefix ? `${idPrefix}${index}` : undefined}
        type="button"
        role="option"
        aria-selected={selected}
        tabIndex={-1}
        className={selected ? "address-suggestion is-active" : "address-suggestion"}
        onMouseDown={holdFocus}
        onClick={() => onChoose(row)}
      >
        <span className="address-suggestion-text">
          <strong>{row.title}</strong>
          <small>{row.url}</small>
        </span>
        <span className="address-suggestion-source">{row.source}</span>
      </button>
    );
  });
}
