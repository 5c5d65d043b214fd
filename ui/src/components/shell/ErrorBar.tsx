import { TriangleAlert, X } from "lucide-react";
import "./ErrorBar.css";

export function ErrorBar({ text, onDismiss }: { text: string; onDismiss(): void }) {
  return (
    <div className="error-bar" role="alert">
      <TriangleAlert size={16} aria-hidden />
      <span className="error-bar__text">{text}</span>
      <button className="icon-button" title="Dismiss" aria-label="Dismiss" onClick={onDismiss}>
        <X size={14} />
      </button>
    </div>
  );
}
