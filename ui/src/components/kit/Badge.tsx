import type { ReactNode } from "react";
import "./kit.css";

export function Badge({ look = "secondary", children }: { look?: "primary" | "secondary" | "destructive" | "outline"; children: ReactNode }) {
  return <span className={`kit-badge kit-badge--${look}`}>{children}</span>;
}
