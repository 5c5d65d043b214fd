import type { IdentifyHit } from "../../backend";
import "./IdentifyList.css";

/** The hits of the last click; values are shown as text, never as markup. */
export function IdentifyList({ hits, onClose }: { hits: IdentifyHit[]; onClose(): void }) {
  return (
    <div className="identify" data-testid="identify">
      <header className="identify__head">
        <strong>{hits.length === 1 ? "1 object" : `${hits.length} objects`}</strong>
        <button className="icon-button" aria-label="Close" title="Close" onClick={onClose}>×</button>
      </header>
      <div className="identify__body">
        {hits.map((h) => (
          <section key={`${h.source}:${h.table}:${h.fid}`} className="identify__hit" data-table={h.table} data-fid={h.fid}>
            <div className="identify__title">{h.title ?? `${h.table} #${h.fid}`}</div>
            <dl>
              {Object.entries(h.properties).slice(0, 12).map(([k, v]) => (
                <div key={k}>
                  <dt>{k}</dt>
                  <dd>{v === null ? "" : typeof v === "object" ? JSON.stringify(v) : String(v)}</dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
    </div>
  );
}
