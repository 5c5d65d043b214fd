import { CircleAlert, Info } from "lucide-react";
import type { Diagnostic } from "../../backend";
import { diagnosticsText } from "../../lib/layerDefinition";
import "./definitions.css";

/** What the last read of definition text found; nothing when it found nothing. */
export function DiagnosticsList({ diagnostics }: { diagnostics: readonly Diagnostic[] }) {
  const shown = diagnosticsText(diagnostics);
  if (!shown) return null;
  return (
    <div className="lde-diag" data-testid="definition-diagnostics">
      <p>{shown.summary}</p>
      <ul>
        {shown.lines.map((l, i) => (
          <li key={i} className={l.error ? "lde-diag__error" : undefined}>
            {l.error ? <CircleAlert size={13} aria-label="error" /> : <Info size={13} aria-label="note" />}
            <span>{l.text}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
