// The engine's system text sizes, where it has them, replace the style
// sheet's defaults for the four font-size variables.
const SYSTEM_TEXT_STYLES: ReadonlyArray<[string, string]> = [
  ["--fs-body", "-apple-system-body"],
  ["--fs-callout", "-apple-system-callout"],
  ["--fs-sub", "-apple-system-subheadline"],
  ["--fs-foot", "-apple-system-footnote"],
];

const PIXEL_SIZE = /^\d+(\.\d+)?px$/;

export function applySystemTextSizes(doc: Document = document): void {
  for (const [property, keyword] of SYSTEM_TEXT_STYLES) {
    if (typeof CSS === "undefined" || !CSS.supports("font", keyword)) continue;
    const probe = doc.createElement("span");
    probe.style.position = "absolute";
    probe.style.visibility = "hidden";
    probe.style.font = keyword;
    doc.body.appendChild(probe);
    try {
      const size = getComputedStyle(probe).fontSize;
      if (!PIXEL_SIZE.test(size)) throw new Error(`Unexpected computed size "${size}" for ${keyword}`);
      doc.documentElement.style.setProperty(property, size);
    } finally {
      probe.remove();
    }
  }
}
