import type { LucideIcon } from "lucide-react";

export function Icon({
  icon: Glyph,
  size = 16,
  filled = false,
}: {
  icon: LucideIcon;
  size?: number;
  filled?: boolean;
}) {
  return (
    <Glyph
      className="ui-icon"
      size={size}
      strokeWidth={1.8}
      aria-hidden="true"
      focusable="false"
      fill={filled ? "currentColor" : "none"}
    />
  );
}
