import { X } from "lucide-react";
import { useRef, type ReactNode } from "react";
import "./SidePanel.css";

interface Props {
  title: string;
  width: number;
  onWidth(width: number, done: boolean): void;
  onClose(): void;
  children: ReactNode;
}

export function SidePanel({ title, width, onWidth, onClose, children }: Props) {
  const start = useRef<{ x: number; w: number } | null>(null);
  const move = (e: React.PointerEvent, done: boolean) => {
    if (!start.current) return;
    onWidth(start.current.w + e.clientX - start.current.x, done);
    if (done) start.current = null;
  };
  return (
    <aside className="side-panel" style={{ width }} data-testid="side-panel">
      <header className="side-panel__head">
        <h2>{title}</h2>
        <button className="icon-button" title="Hide the panel" aria-label="Hide the panel" onClick={onClose}>
          <X size={16} />
        </button>
      </header>
      <div className="side-panel__body">{children}</div>
      <div
        className="side-panel__resize"
        title="Drag to resize"
        onPointerDown={(e) => {
          start.current = { x: e.clientX, w: width };
          e.currentTarget.setPointerCapture(e.pointerId);
        }}
        onPointerMove={(e) => move(e, false)}
        onPointerUp={(e) => move(e, true)}
      />
    </aside>
  );
}
