import { clampPercent } from "../../lib/format";
import "./kit.css";

export function ProgressBar({ percent, label }: { percent: number; label?: string }) {
  const p = clampPercent(percent);
  return (
    <div className="kit-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={p} aria-label={label}>
      <div className="kit-progress__bar" style={{ width: `${p}%` }} />
    </div>
  );
}
