// The Check tab: the findings of one archive's survey check (virtualised, one
// kind at a time, copied as text) and the duplicate search.
import { useVirtualizer } from "@tanstack/react-virtual";
import { AlertCircle, AlertTriangle, Check, Info, Loader2 } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import type { CheckReport, DuplicateSearch, Finding } from "../../backend";
import { CopyButton } from "../../components/kit/CopyButton";
import { formatCount } from "../../lib/format";
import {
  checkCopyText, entryNumber, kindCounts, kindLabel, pairsLine, pairText, SHOWN_PAIRS, visibleFindings, type SeverityFilter,
} from "./rules";
import "./CheckPanel.css";

export interface CheckPanelProps {
  report: CheckReport | null;
  running: boolean;
  error: string | null;
  onRetry(): void;
  onShowFinding(table: string, fid: number): void;
  layerName(table: string): string;
  duplicates: DuplicateSearch | null;
  looking: boolean;
  onLook(metres: number, hours: number): void;
  onGoTo(lon: number, lat: number): void;
}

const SEVERITY_MARK = {
  error: <AlertCircle size={14} className="check__mark is-error" aria-label="error" />,
  warning: <AlertTriangle size={14} className="check__mark is-warning" aria-label="warning" />,
  info: <Info size={14} className="check__mark is-info" aria-label="note" />,
};

const onKey = (run: () => void) => (e: React.KeyboardEvent) => {
  if (e.key === "Enter" || e.key === " ") { e.preventDefault(); run(); }
};

export function CheckPanel(p: CheckPanelProps) {
  const [severity, setSeverity] = useState<SeverityFilter>("all");
  const [kind, setKind] = useState<string | null>(null);
  const [metres, setMetres] = useState("5");
  const [hours, setHours] = useState("24");
  const scroller = useRef<HTMLDivElement>(null);
  const report = p.report;
  const findings = useMemo(() => report?.findings ?? [], [report]);
  const shown = useMemo(() => visibleFindings(findings, severity, kind), [findings, severity, kind]);
  const kinds = useMemo(() => kindCounts(findings), [findings]);
  // The virtualiser hands out fresh functions each render; nothing here memoises them.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtual = useVirtualizer({ count: shown.length, getScrollElement: () => scroller.current, estimateSize: () => 44, overscan: 8 });

  if (p.error !== null) {
    return (
      <div className="check check--state" role="alert">
        <p>{p.error}</p>
        <button type="button" className="kit-button kit-button--secondary" onClick={p.onRetry}>Try again</button>
      </div>
    );
  }
  if (!p.report || p.running) {
    return <div className="check check--state" role="status"><Loader2 size={16} className="check__spin" aria-hidden /> Checking the survey…</div>;
  }
  const r = p.report;
  const filters: [SeverityFilter, string, number][] = [
    ["all", "All", findings.length], ["error", "Errors", r.errors], ["warning", "Warnings", r.warnings], ["info", "Notes", r.infos],
  ];
  const row = (f: Finding) => {
    const show = f.fid != null ? () => p.onShowFinding(f.table, f.fid as number) : undefined;
    return (
      <div className={`check__finding${show ? " is-link" : ""}`} role={show ? "button" : undefined} tabIndex={show ? 0 : undefined}
        title={show ? "Show on the map" : undefined} onClick={show} onKeyDown={show ? onKey(show) : undefined}>
        <div className="check__where">
          {SEVERITY_MARK[f.severity]}
          <span className="check__muted">{kindLabel(f.kind)}</span>
          {f.table ? <b>{p.layerName(f.table)}</b> : <span className="check__muted">Survey</span>}
          {f.fid != null && <span> #{f.fid}</span>}
        </div>
        {f.label && <div className="check__label" title={f.label}>{f.label}</div>}
        <div className="check__message">{f.message}</div>
      </div>
    );
  };
  const dup = p.duplicates;
  return (
    <div className="check">
      <div className="check__head">
        {findings.length === 0 ? (
          <span className="check__ok"><Check size={14} aria-hidden /> Nothing to report.</span>
        ) : (
          <>
            {filters.map(([value, label, count]) => (
              <button key={value} type="button" className="kit-button kit-button--ghost" aria-pressed={severity === value}
                onClick={() => setSeverity(value)}>{label} {formatCount(count)}</button>
            ))}
            <select title="One kind of finding" aria-label="One kind of finding" value={kind ?? ""}
              onChange={(e) => setKind(e.target.value || null)}>
              <option value="">Every kind</option>
              {kinds.map((k) => <option key={k.kind} value={k.kind}>{kindLabel(k.kind)} ({formatCount(k.count)})</option>)}
            </select>
          </>
        )}
        <span className="check__totals" title={`${r.elapsed_ms} ms`}>
          {formatCount(r.layers_checked)} layers · {formatCount(r.rows_checked)} objects · {formatCount(r.media_checked)} media
        </span>
        {findings.length > 0 && <CopyButton text={() => checkCopyText(r, p.layerName)} title="Copy the findings as text" />}
      </div>
      <div className="check__list" ref={scroller} data-testid="check-findings">
        {findings.length > 0 && shown.length === 0 && <p className="check__muted check__none">Nothing of that kind.</p>}
        <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
          {virtual.getVirtualItems().map((v) => (
            <div key={v.key} data-index={v.index} ref={virtual.measureElement} className="check__slot" style={{ transform: `translateY(${v.start}px)` }}>
              {row(shown[v.index])}
            </div>
          ))}
        </div>
      </div>
      <div className="check__dups">
        <form className="check__dups-line" onSubmit={(e) => { e.preventDefault(); p.onLook(entryNumber(metres, 5), entryNumber(hours, 24)); }}>
          <span>Possible duplicates: closer than</span>
          <input type="number" aria-label="Distance in metres" min={0.5} max={500} step={0.5} value={metres} onChange={(e) => setMetres(e.target.value)} />
          <span>m, within</span>
          <input type="number" aria-label="Time window in hours" min={0} max={8760} step={1} value={hours} onChange={(e) => setHours(e.target.value)} />
          <span>h</span>
          <button type="submit" className="kit-button kit-button--secondary" disabled={p.looking}>{p.looking ? "Looking…" : "Look"}</button>
          {dup && <span className="check__muted">{pairsLine(dup.pairs.length, dup.truncated)}</span>}
        </form>
        {dup && dup.pairs.length > 0 && (
          <ul className="check__pairs">
            {dup.pairs.slice(0, SHOWN_PAIRS).map((pair, i) => (
              <li key={i}>
                <b>{p.layerName(pair.table) || pair.display_name}</b> <span>{pairText(pair)}</span>
                <span className="check__pair-end">
                  {pair.metres} m{pair.hours != null ? ` · ${pair.hours} h` : ""}
                  <button type="button" className="kit-button kit-button--ghost" onClick={() => p.onGoTo(pair.lon, pair.lat)}>Show</button>
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
