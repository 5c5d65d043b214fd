import { CircleAlert, Info, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";
import "./kit.css";

const ICONS = { info: Info, warning: TriangleAlert, destructive: CircleAlert };

export function Alert({ look = "info", children }: { look?: keyof typeof ICONS; children: ReactNode }) {
  const Icon = ICONS[look];
  return (
    <div className={`kit-alert kit-alert--${look}`} role={look === "info" ? "status" : "alert"}>
      <Icon size={16} aria-hidden />
      <div>{children}</div>
    </div>
  );
}
