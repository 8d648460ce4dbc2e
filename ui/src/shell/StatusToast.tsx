import type { CaptureProgress } from "../bridge/types";

export function progressPercent(progress: CaptureProgress): number {
  return progress.total > 0 ? Math.round((progress.completed / progress.total) * 100) : 0;
}

/** The status line over a website: bottom right of the page slot. */
export function StatusToast({ message, progress }: { message: string; progress: CaptureProgress | null }) {
  if (!message && !progress) return null;
  const percent = progress ? progressPercent(progress) : 0;
  return (
    <div className={progress ? "toast toast-with-progress" : "toast"} role="status">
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
