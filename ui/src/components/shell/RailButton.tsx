import type { LucideIcon } from "lucide-react";

interface Props {
  icon: LucideIcon;
  label: string;
  hint?: string | null;
  active?: boolean;
  expanded: boolean;
  dot?: boolean;
  onClick(): void;
}

export function RailButton({ icon: Icon, label, hint, active, expanded, dot, onClick }: Props) {
  return (
    <button
      className={"rail__button" + (active ? " is-active" : "") + (expanded ? " is-expanded" : "")}
      title={hint ? `${label} · ${hint}` : label}
      aria-label={label}
      aria-pressed={active ?? undefined}
      onClick={onClick}
    >
      <span className="rail__icon">
        <Icon size={18} aria-hidden />
        {dot && <span className="rail__dot" />}
      </span>
      {expanded && (
        <span className="rail__text">
          <span>{label}</span>
          {hint && <span className="rail__hint">{hint}</span>}
        </span>
      )}
    </button>
  );
}
