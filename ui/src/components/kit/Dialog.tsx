import { X } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { useEscape, useFocusReturn } from "./dialogHooks";
import "./kit.css";

interface Props {
  /** The dialog's accessible name, and its heading unless `heading` is given. */
  title: string;
  /** A richer heading (icon, subtitle) in place of the plain title. */
  heading?: ReactNode;
  /** Pixels; without it the frame's class decides (520 px by default). */
  width?: number;
  className?: string;
  bodyClassName?: string;
  /** Fixed content between the header and the scrolling body (tabs). */
  above?: ReactNode;
  onClose(): void;
  children: ReactNode;
  footer?: ReactNode;
  /** False while the dialog is busy: the close button, Escape and the backdrop do nothing then. */
  closable?: boolean;
}

const CONTROLS = "button, input, select, textarea, a";

/**
 * A dialog over the page, never larger than the window: moved by its header,
 * closed by its close button, Escape or a click on the dimmed backdrop, and
 * the focus goes back to its opener when it goes.
 */
export function Dialog({ title, heading, width, className, bodyClassName, above, onClose, children, footer, closable = true }: Props) {
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  // A press that starts inside (selecting text, say) and ends on the backdrop is not a backdrop click.
  const pressedVeil = useRef(false);
  const close = () => {
    if (closable) onClose();
  };
  useEscape(!closable, onClose);
  useFocusReturn();
  return (
    <div
      className="kit-dialog__veil"
      onPointerDown={(e) => (pressedVeil.current = e.target === e.currentTarget)}
      onClick={(e) => e.target === e.currentTarget && pressedVeil.current && close()}
    >
      <div
        className={"kit-dialog" + (className ? ` ${className}` : "")}
        role="dialog"
        aria-label={title}
        style={{ ...(width ? { width: `min(${width}px, calc(100vw - 32px))` } : {}), transform: `translate(${offset.x}px, ${offset.y}px)` }}
      >
        <header
          className="kit-dialog__head"
          title="Drag to move"
          onPointerDown={(e) => {
            if (e.button !== 0 || (e.target as HTMLElement).closest(CONTROLS)) return;
            drag.current = { x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y };
            e.currentTarget.setPointerCapture(e.pointerId);
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (d) setOffset({ x: d.ox + e.clientX - d.x, y: d.oy + e.clientY - d.y });
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerCancel={() => (drag.current = null)}
        >
          {heading ?? <h2>{title}</h2>}
          <button className="icon-button" aria-label="Close" title="Close" disabled={!closable} onClick={close}>
            <X size={16} />
          </button>
        </header>
        {above}
        <div className={"kit-dialog__body" + (bodyClassName ? ` ${bodyClassName}` : "")}>{children}</div>
        {footer && <footer className="kit-dialog__foot">{footer}</footer>}
      </div>
    </div>
  );
}
