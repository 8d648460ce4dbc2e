// Lists that draw only the rows on screen still draw a few rows wherever they are scrolled:
// the focused one keeps the keyboard, a dragged one its drag, an edited one its field.
import { defaultRangeExtractor, type Range } from "@tanstack/react-virtual";

/** The rows to draw: those in `range` (on screen and about it) and the `kept` ones, in order. */
export function rangeWithKept(kept: readonly number[]): (range: Range) => number[] {
  return (range: Range) => {
    const shown = defaultRangeExtractor(range);
    const extra = kept.filter((index) => index >= 0 && index < range.count && !shown.includes(index));
    return extra.length === 0 ? shown : [...new Set([...shown, ...extra])].sort((a, b) => a - b);
  };
}
