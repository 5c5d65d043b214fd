// The bar shown while measuring: the mode, Undo, Clear, and Done, which
// leaves keeping nothing (the figures are labels on the map).
import { Check, Eraser, Undo2 } from "lucide-react";
import { canUndo, type Measurement } from "./measure";

interface Props {
  measurement: Measurement;
  onUndo(): void;
  onClear(): void;
  onDone(): void;
}

export function MeasureBar({ measurement, onUndo, onClear, onDone }: Props) {
  return (
    <div className="measure-bar" data-testid="measure-bar">
      <span className="measure-bar__chip">{measurement.mode === "distance" ? "Distance" : "Area"}</span>
      <button className="button" title="Undo the last point" disabled={!canUndo(measurement)} onClick={onUndo}>
        <Undo2 size={14} aria-hidden /> Undo
      </button>
      <button className="button" title="Clear every point, keep measuring" disabled={!measurement.points.length} onClick={onClear}>
        <Eraser size={14} aria-hidden /> Clear
      </button>
      <button className="button" title="Done: leave, keeping nothing (Esc)" onClick={onDone}>
        <Check size={14} aria-hidden /> Done
      </button>
    </div>
  );
}
