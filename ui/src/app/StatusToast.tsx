import type { CaptureProgress } from "../bridge/types";

export function progressPercent(progress: CaptureProgress): number {
  return progress.total > 0 ? Math.round((progress.completed / progress.total) * 100) : 0;
}

interface StatusToastProps {
  message: string;
  progress: CaptureProgress | null;
  /** Drawn by the core above the page: kept here out of sight, as the status region. */
  unseen?: boolean;
}

/** The status line over a website: bottom right of the page slot. */
export function StatusToast({ message, progress, unseen = false }: StatusToastProps) {
  if (!message && !progress) return null;
  const percent = progress ? progressPercent(progress) : 0;
  const className = ["toast", progress ? "toast-with-progress" : "", unseen ? "toast-unseen" : ""]
    .filter(Boolean)
    .join(" ");
  return (
    <div className={className} role="status">
      <span>{message}</span>
      {progress && (
        <div className="toast-progress">
          <div
            className="toast-track"
            role="progressbar"
            aria-label="Full page screenshot progress"
            aria-valuemin={0}
            aria-valuemax={progress.total}
            aria-valuenow={progress.completed}
          >
            <div className="toast-fill" style={{ width: `${percent}%` }} />
          </div>
          <span className="toast-percent">{percent}%</span>
        </div>
      )}
    </div>
  );
}
