import type { ActionId, MenuEntry } from "../../app/menus";
import { ACTION_ICONS } from "./icons";
import "./ToolBar.css";

export function ToolBar({ items, onAction }: { items: MenuEntry[]; onAction(a: ActionId): void }) {
  return (
    <div className="toolbar" role="toolbar">
      {items.map((it, i) => {
        if (it.kind === "separator") return <span key={i} className="toolbar__sep" />;
        const Icon = ACTION_ICONS[it.action];
        const tip = it.hint ? `${it.label} · ${it.hint}` : it.label;
        return (
          <button
            key={it.action}
            className={"toolbar__button" + (it.active ? " is-active" : "")}
            title={tip}
            aria-label={it.label}
            aria-pressed={it.active ?? undefined}
            disabled={it.disabled}
            onClick={() => onAction(it.action)}
          >
            <Icon size={18} aria-hidden />
          </button>
        );
      })}
    </div>
  );
}
