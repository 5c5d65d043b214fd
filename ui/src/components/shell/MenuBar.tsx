import { useEffect, useRef, useState } from "react";
import type { ActionId, MenuEntry } from "../../app/menus";
import { ACTION_ICONS } from "./icons";
import "./MenuBar.css";

interface Props {
  menus: { title: string; items: MenuEntry[] }[];
  status: string;
  onAction(action: ActionId): void;
}

export function MenuBar({ menus, status, onAction }: Props) {
  const [open, setOpen] = useState<string | null>(null);
  const bar = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (!bar.current?.contains(e.target as Node)) setOpen(null);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      e.preventDefault();
      setOpen(null);
    };
    document.addEventListener("mousedown", down);
    window.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("mousedown", down);
      window.removeEventListener("keydown", key, true);
    };
  }, [open]);

  return (
    <div className="menubar" ref={bar} role="menubar">
      {menus.map((m) => (
        <div key={m.title} className="menubar__menu">
          <button
            className={"menubar__title" + (open === m.title ? " is-open" : "")}
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === m.title}
            onClick={() => setOpen(open === m.title ? null : m.title)}
            onMouseEnter={() => open && open !== m.title && setOpen(m.title)}
          >
            {m.title}
          </button>
          {open === m.title && (
            <div className="menubar__drop" role="menu" aria-label={m.title}>
              {m.items.map((it, i) => {
                if (it.kind === "separator") return <hr key={i} className="menubar__sep" />;
                const Icon = ACTION_ICONS[it.action];
                return (
                  <button
                    key={it.action}
                    role="menuitem"
                    className={"menubar__item" + (it.active ? " is-active" : "")}
                    aria-disabled={it.disabled || undefined}
                    data-action={it.action}
                    onClick={() => {
                      if (it.disabled) return;
                      setOpen(null);
                      onAction(it.action);
                    }}
                  >
                    <Icon size={16} aria-hidden />
                    <span className="menubar__text">
                      <span className="menubar__label">{it.label}</span>
                      {it.hint && <span className="menubar__hint">{it.hint}</span>}
                    </span>
                  </button>
                );
              })}
            </div>
          )}
        </div>
      ))}
      <span className="menubar__status">{status}</span>
    </div>
  );
}
