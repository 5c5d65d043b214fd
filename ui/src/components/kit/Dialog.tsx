import { X } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import "./kit.css";

interface Props {
  title: string;
  width?: number;
  onClose(): void;
  children: ReactNode;
  footer?: ReactNode;
  /** False while the dialog is busy: the close button does nothing then. */
  closable?: boolean;
  /** A click on the dimmed backdrop (not on the dialog). */
  onBackdrop?(): void;
}

/** A dialog over the page, moved by its header, never larger than the window. */
export function Dialog({ title, width = 520, onClose, children, footer, closable = true, onBackdrop }: Props) {
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  return (
    <div className="kit-dialog__veil" onClick={(e) => e.target === e.currentTarget && onBackdrop?.()}>
      <div
        className="kit-dialog"
        role="dialog"
        aria-label={title}
        style={{ width: `min(${width}px, calc(100vw - 32px))`, transform: `translate(${offset.x}px, ${offset.y}px)` }}
      >
        <header
          className="kit-dialog__head"
          onPointerDown={(e) => {
            drag.current = { x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y };
            e.currentTarget.setPointerCapture(e.pointerId);
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (d) setOffset({ x: d.ox + e.clientX - d.x, y: d.oy + e.clientY - d.y });
          }}
          onPointerUp={() => (drag.current = null)}
        >
          <h2>{title}</h2>
          <button className="icon-button" aria-label="Close" title="Close" disabled={!closable} onPointerDown={(e) => e.stopPropagation()} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="kit-dialog__body">{children}</div>
        {footer && <footer className="kit-dialog__foot">{footer}</footer>}
      </div>
    </div>
  );
}
