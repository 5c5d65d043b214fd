// The report dialog: surveys and a style picked, the PDF built in the page and
// written with save_file.
import { FolderOpen } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { dialogs, errorText, reveal, systemApi, type BackupInfo } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { Dialog } from "../../components/kit/Dialog";
import { ProgressBar } from "../../components/kit/ProgressBar";
import { browserReportSource, loadReportFonts } from "./browser";
import { buildReport } from "./build";
import { availableStyles, FAMILIES, styleById } from "./catalogue";
import { canvasPicture, fetchTileBitmap, TileCache } from "./maps";
import { Miniature } from "./Miniature";
import type { Paper } from "./page";
import { readReportDefaults, saveReportStyle } from "./settings";
import { reportFileName, sizeText } from "./values";
import "./report.css";

type State =
  | { kind: "idle" }
  | { kind: "building"; message: string; fraction: number }
  | { kind: "done"; path: string; size: number }
  | { kind: "error"; message: string };

const PAPERS: [Paper, string][] = [
  ["a4", "A4 (210 × 297 mm)"],
  ["legal", "Legal (8.5 × 14 in)"],
  ["a3", "A3 (297 × 420 mm)"],
];

interface Props {
  surveys: readonly BackupInfo[];
  activeId: string | null;
  version: string;
  onClose(): void;
}

export function ReportDialog({ surveys, activeId, version, onClose }: Props) {
  const [defaults] = useState(readReportDefaults);
  const [surveyId, setSurveyId] = useState(() => (surveys.some((s) => s.id === activeId) ? activeId! : surveys[0]?.id));
  const [style, setStyle] = useState(() => styleById(defaults.reportStyle).id);
  const [paper, setPaper] = useState<Paper>(defaults.reportPaper);
  const [fixes, setFixes] = useState(false);
  const [state, setState] = useState<State>({ kind: "idle" });
  const groupRef = useRef<HTMLDivElement>(null);
  const busy = state.kind === "building";
  const chosen = styleById(style);
  const survey = surveys.find((s) => s.id === surveyId) ?? surveys[0];
  // Arrow keys follow the picker's visual order: family by family.
  const styles = FAMILIES.flatMap((f) => availableStyles().filter((x) => x.family === f.id));

  const close = () => {
    if (!busy) onClose();
  };

  const arrows = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step || busy) return;
    e.preventDefault();
    const i = styles.findIndex((s) => s.id === style);
    const next = styles[(i + step + styles.length) % styles.length];
    setStyle(next.id);
    groupRef.current?.querySelector<HTMLButtonElement>(`[data-style="${next.id}"]`)?.focus();
  };

  const create = async () => {
    if (!survey) return;
    let path: string | null;
    try {
      path = await dialogs.save({ defaultPath: reportFileName(survey.session_title, chosen.id), filters: [{ name: "PDF", extensions: ["pdf"] }] });
    } catch {
      return;
    }
    if (!path) return;
    if (chosen.id !== readReportDefaults().reportStyle) {
      saveReportStyle(chosen.id);
    }
    setState({ kind: "building", message: "Starting…", fraction: 0 });
    try {
      const bytes = await buildReport(
        { source: browserReportSource(survey.id), fonts: loadReportFonts, maps: { cache: new TileCache(fetchTileBitmap), make: canvasPicture } },
        survey,
        { paper, style: chosen.id, includeGpsFixes: fixes, appVersion: version },
        (message, fraction) => setState({ kind: "building", message, fraction }),
      );
      const size = await systemApi.saveFile(path, bytes);
      setState({ kind: "done", path, size });
    } catch (e) {
      setState({ kind: "error", message: errorText(e) });
    }
  };

  const done = state.kind === "done";
  return (
    <Dialog
      title="Survey report"
      width={720}
      onClose={close}
      closable={!busy}
     
      footer={
        <>
          <Button look="ghost" onClick={close} disabled={busy}>{done ? "Close" : "Cancel"}</Button>
          <Button look="primary" onClick={() => void create()} disabled={busy || !survey}>
            {busy ? "Building…" : done ? "Create another" : "Create PDF…"}
          </Button>
        </>
      }
    >
      <div className="report-dialog">
        <p className="report-dialog__lead">
          The summary — where, when, who, what — then the survey in the style you pick; the style's name goes in the running foot and the file name.
        </p>
        {surveys.length > 1 && (
          <label className="report-dialog__row">
            <span>Survey</span>
            <select value={survey?.id} disabled={busy} onChange={(e) => setSurveyId(e.target.value)}>
              {surveys.map((s) => (
                <option key={s.id} value={s.id}>{`${s.session_title ?? ""} · ${s.surveyor_name ?? ""}`}</option>
              ))}
            </select>
          </label>
        )}
        <div className="report-dialog__label">Style</div>
        <div className="report-dialog__styles" role="radiogroup" aria-label="Report style" ref={groupRef} onKeyDown={arrows}>
          {FAMILIES.map((f) => {
            const list = styles.filter((s) => s.family === f.id);
            if (!list.length) return null;
            return (
              <div key={f.id} className="report-dialog__family">
                <div className="report-dialog__family-label">{f.label}</div>
                <div className="report-dialog__grid">
                  {list.map((s) => (
                    <button
                      key={s.id}
                      type="button"
                      role="radio"
                      aria-checked={s.id === style}
                      tabIndex={s.id === style ? 0 : -1}
                      data-style={s.id}
                      title={s.hint}
                      disabled={busy}
                      className={"report-dialog__style" + (s.id === style ? " is-chosen" : "")}
                      onClick={() => setStyle(s.id)}
                    >
                      <Miniature id={s.id} orientation={s.orientation} />
                      <span>{s.name}</span>
                    </button>
                  ))}
                </div>
              </div>
            );
          })}
        </div>
        <p className="report-dialog__hint">{`${chosen.name}. ${chosen.hint}`}</p>
        <label className="report-dialog__row">
          <span>Paper</span>
          <select value={paper} disabled={busy} onChange={(e) => setPaper(e.target.value as Paper)}>
            {PAPERS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        </label>
        <div className="report-dialog__row">
          <span>Orientation</span>
          <span>{chosen.orientation === "landscape" ? "Landscape" : "Portrait"} (the style's)</span>
        </div>
        <label className="report-dialog__check">
          <input type="checkbox" checked={fixes} disabled={busy} onChange={(e) => setFixes(e.target.checked)} />
          List the raw GPS fixes as a table too
        </label>
        {state.kind === "building" && (
          <div className="report-dialog__progress" aria-live="polite">
            <ProgressBar percent={Math.round(state.fraction * 100)} label="Report progress" />
            <span>{state.message}</span>
          </div>
        )}
        {state.kind === "done" && (
          <div className="report-dialog__done">
            <span>{`${state.path.split(/[\\/]/).pop()} · ${sizeText(state.size)}`}</span>
            <Button look="ghost" title="Show in folder" onClick={() => void reveal(state.path)}>
              <FolderOpen size={14} aria-hidden /> Show in folder
            </Button>
          </div>
        )}
        {state.kind === "error" && <Alert look="destructive">{state.message}</Alert>}
      </div>
    </Dialog>
  );
}
