import { GripVertical } from "lucide-react";
import { useState, type ReactNode } from "react";
import { dropPlace, dropTarget, keyMove, type DropPlace } from "./rules";

interface Props<T> {
  items: readonly T[];
  keyOf(item: T): string;
  onMove(from: number, to: number): void;
  children(item: T, grip: ReactNode, index: number): ReactNode;
  /** Several lists on one panel: a drag counts only within its own list. */
  list: string;
}

let dragging: { list: string; from: number } | null = null;

/** A list whose rows move by dragging their grip, or by Alt+↑/↓ on the focused grip. */
export function Reorder<T>({ items, keyOf, onMove, children, list }: Props<T>) {
  const [mark, setMark] = useState<{ index: number; place: DropPlace } | null>(null);
  return (
    <>
      {items.map((item, index) => {
        const grip = (
          <span
            className="layers__grip"
            role="button"
            tabIndex={0}
            draggable
            title="Drag to reorder"
            aria-label="Drag to reorder"
            data-grip={list}
            onDragStart={(e) => {
              dragging = { list, from: index };
              e.dataTransfer.effectAllowed = "move";
              e.dataTransfer.setData("text/plain", keyOf(item));
            }}
            onDragEnd={() => {
              dragging = null;
              setMark(null);
            }}
            onKeyDown={(e) => {
              if (!e.altKey) return;
              const to = keyMove(index, items.length, e.key);
              if (to === null) return;
              e.preventDefault();
              onMove(index, to);
              const target = e.currentTarget.closest("[data-reorder]")?.parentElement;
              requestAnimationFrame(() => {
                const grips = target?.querySelectorAll<HTMLElement>(`[data-grip="${list}"]`);
                grips?.[to]?.focus();
              });
            }}
          >
            <GripVertical size={14} aria-hidden />
          </span>
        );
        const m = mark?.index === index ? ` is-drop-${mark.place}` : "";
        return (
          <div
            key={keyOf(item)}
            data-reorder={list}
            className={"layers__reorder" + m}
            onDragOver={(e) => {
              if (dragging?.list !== list) return;
              e.preventDefault();
              const r = e.currentTarget.getBoundingClientRect();
              setMark({ index, place: dropPlace(e.clientY, r.top, r.height) });
            }}
            onDragLeave={() => setMark((cur) => (cur?.index === index ? null : cur))}
            onDrop={(e) => {
              if (dragging?.list !== list) return;
              e.preventDefault();
              const r = e.currentTarget.getBoundingClientRect();
              const from = dragging.from;
              const to = dropTarget(from, index, dropPlace(e.clientY, r.top, r.height));
              dragging = null;
              setMark(null);
              if (to !== null) onMove(from, to);
            }}
          >
            {children(item, grip, index)}
          </div>
        );
      })}
    </>
  );
}
