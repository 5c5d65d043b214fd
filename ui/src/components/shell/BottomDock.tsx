import { ChevronDown, ChevronUp } from "lucide-react";
import { useRef, type ReactNode } from "react";
import type { DockTab, DockTabInfo } from "../../lib/dock";
import "./BottomDock.css";

interface Props {
  tabs: DockTabInfo[];
  tab: DockTab;
  expanded: boolean;
  height: number;
  /** "<layer> #<fid>" of the selected object, shown after the tabs. */
  selectionText: string | null;
  onTab(tab: DockTab): void;
  onToggle(): void;
  onHeight(height: number): void;
  /** The content of the shown tab; the dock itself knows nothing of it. */
  children: ReactNode;
}

export function BottomDock({ tabs, tab, expanded, height, selectionText, onTab, onToggle, onHeight, children }: Props) {
  const start = useRef<{ y: number; h: number } | null>(null);
  const move = (e: React.PointerEvent, done: boolean) => {
    if (!start.current) return;
    onHeight(start.current.h + start.current.y - e.clientY);
    if (done) start.current = null;
  };
  return (
    <section className={"dock" + (expanded ? " is-expanded" : "")} style={{ height: expanded ? height : undefined }} data-testid="dock">
      {expanded && (
        <div
          className="dock__resize"
          title="Drag to resize"
          onPointerDown={(e) => {
            // From the height drawn, which a small window may have cut below the one asked for.
            start.current = { y: e.clientY, h: e.currentTarget.parentElement?.offsetHeight ?? height };
            e.currentTarget.setPointerCapture(e.pointerId);
          }}
          onPointerMove={(e) => move(e, false)}
          onPointerUp={(e) => move(e, true)}
          onPointerCancel={(e) => move(e, true)}
        />
      )}
      <div className="dock__tabs" role="tablist">
        {tabs.map((t) => (
          <button
            key={t.id}
            role="tab"
            aria-selected={t.id === tab}
            className={"dock__tab" + (t.id === tab ? " is-active" : "")}
            onClick={() => onTab(t.id)}
          >
            {t.label}
          </button>
        ))}
        {selectionText && <span className="dock__selection">{selectionText}</span>}
        <button
          className="icon-button dock__toggle"
          title={expanded ? "Collapse" : "Expand"}
          aria-label={expanded ? "Collapse" : "Expand"}
          onClick={onToggle}
        >
          {expanded ? <ChevronDown size={16} /> : <ChevronUp size={16} />}
        </button>
      </div>
      {expanded && <div className="dock__body" role="tabpanel">{children}</div>}
    </section>
  );
}
