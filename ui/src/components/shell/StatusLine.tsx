import { useEffect, useState } from "react";
import { formatElapsed } from "../../lib/format";
import { fileName } from "../../lib/paths";
import "./StatusLine.css";

interface Props {
  projectPath: string | null;
  basemap: string | null;
  surveys: number;
  vectors: { n: number; shown: number };
  rasters: { n: number; shown: number };
  adding: string | null;
  /** When the file being added started, for its elapsed time. */
  addingSince?: number | null;
  /** The running job's line, or null. */
  job: string | null;
  zoom: number;
  mapError: string | null;
}

const withShown = (label: string, c: { n: number; shown: number }) => `${label}: ${c.n}` + (c.n > 0 ? ` (${c.shown} shown)` : "");

function Elapsed({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);
  return <>{` · ${formatElapsed(now - since)}`}</>;
}

export function StatusLine(p: Props) {
  const project = p.projectPath ? fileName(p.projectPath).replace(/\.qvrd$/i, "") : "Untitled project";
  return (
    <footer className="status" data-testid="status-line">
      <span title={p.projectPath ?? "Not saved as a project yet"} className="status__project">
        <span className={"status__dot" + (p.projectPath ? " is-current" : "")} />
        {project}
      </span>
      <span>Basemap: {p.basemap ?? "none"}</span>
      <span>Surveys: {p.surveys}</span>
      <span>{withShown("Vector layers", p.vectors)}</span>
      <span>{withShown("Rasters", p.rasters)}</span>
      {p.adding && (
        <span title="A large file is read once, indexed once; after that it stays quick">
          <span className="status__pulse" /> {p.adding}
          {p.addingSince != null && <Elapsed since={p.addingSince} />}
        </span>
      )}
      {p.job && (
        <span title="The export keeps running whichever panel is open" data-testid="status-job">
          <span className="status__pulse" /> {p.job}
        </span>
      )}
      <span className="status__right">Zoom {p.zoom.toFixed(1)}</span>
      {p.mapError && (
        <span className="status__error" title={p.mapError}>
          {p.mapError}
        </span>
      )}
    </footer>
  );
}
