// "Hand-off export": the open survey's layers into a folder in the chosen
// formats and coordinate system, as one job with its own id and result lines.
import { useCallback, useState } from "react";
import { dialogs, errorText, reveal, surveysApi, convertApi, type BackupInfo, type HandoffResult } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { Dialog } from "../../components/kit/Dialog";
import { ProgressBar } from "../../components/kit/ProgressBar";
import { clampPercent } from "../../lib/format";
import { useCrsLookup } from "../convert/useCrsLookup";
import {
  DEFAULT_OUTPUTS, canExport, filesText, handoffCrs, initialSurvey, keepLabel, lookupLine, outputLabel, surveyLabel, warningsLine,
  type HandoffCrs, type HandoffOutputs,
} from "./rules";
import "../convert/dialogs.css";

type Job = { kind: "idle" } | { kind: "busy"; phase: string; percent: number } | { kind: "done"; result: HandoffResult } | { kind: "error"; message: string };

interface Props {
  surveys: readonly BackupInfo[];
  activeId: string | null;
  onClose(): void;
}

const CHOICES: { key: keyof HandoffOutputs; name: string; note: (s: BackupInfo | null) => string }[] = [
  { key: "shapefile", name: "Shapefiles", note: () => "— one per layer, in a folder" },
  { key: "geojson", name: "GeoJSON", note: () => "— one file per layer" },
  { key: "csv", name: "CSV", note: () => "— one per layer, geometry as WKT, plus photos-index.csv naming every photo and video file" },
  { key: "gpkg", name: "GeoPackage", note: () => "— the survey's file as it is" },
  { key: "photos", name: "Photos and videos", note: (s) => `— ${(s?.photo_count ?? 0) + (s?.video_count ?? 0)} files, a folder per layer and object` },
];

export function HandoffDialog({ surveys, activeId, onClose }: Props) {
  const [surveyId, setSurveyId] = useState(() => initialSurvey(surveys, activeId));
  const [folder, setFolder] = useState("");
  const [outputs, setOutputs] = useState<HandoffOutputs>(DEFAULT_OUTPUTS);
  const [crs, setCrs] = useState<HandoffCrs>("keep");
  const [other, setOther] = useState("");
  const [job, setJob] = useState<Job>({ kind: "idle" });
  const busy = job.kind === "busy";
  const survey = surveys.find((s) => s.id === surveyId) ?? null;
  const { lookup } = useCrsLookup(other, crs === "other", 400);
  const sent = handoffCrs(crs, lookup);
  const ready = canExport({ survey: surveyId, folder, outputs, crs: sent, busy });

  const close = useCallback(() => {
    if (!busy) onClose();
  }, [busy, onClose]);

  const browse = async () => {
    if (busy) return;
    try {
      const [dir] = (await dialogs.open({ multiple: false, directory: true, title: "The folder to make the hand-off folder in" })) ?? [];
      if (dir) setFolder(dir);
    } catch (e) {
      setJob({ kind: "error", message: errorText(e) });
    }
  };

  const run = async () => {
    if (!ready || !surveyId || sent === undefined) return;
    const jobId = `handoff-${Date.now()}`;
    setJob({ kind: "busy", phase: "Starting…", percent: 0 });
    let off: (() => void) | null = null;
    try {
      off = await convertApi.onProgress(jobId, (p) => {
        if (p.job_id === jobId) setJob({ kind: "busy", phase: p.phase, percent: p.percent });
      });
      const result = await surveysApi.handoff(jobId, { backup_id: surveyId, output: folder, ...outputs, target_crs: sent });
      setJob({ kind: "done", result });
    } catch (e) {
      setJob({ kind: "error", message: errorText(e) });
    } finally {
      off?.();
    }
  };

  const footer = (
    <>
      <Button onClick={close} disabled={busy}>{job.kind === "done" ? "Close" : "Cancel"}</Button>
      <Button look="primary" disabled={!ready} onClick={() => void run()}>{busy ? "Exporting…" : "Export"}</Button>
    </>
  );
  const warnings = job.kind === "done" ? warningsLine(job.result.warnings) : null;

  return (
    <Dialog title="Hand-off export" width={560} onClose={close} closable={!busy} footer={footer}>
      <div className="dlg">
        <p className="dlg__muted">The survey in the shapes the people who receive it ask for, into one folder named after the survey.</p>
        {surveys.length > 1 && (
          <label className="dlg__field">
            <span>Survey</span>
            <select value={surveyId ?? ""} disabled={busy} onChange={(e) => setSurveyId(e.target.value)}>
              {surveys.map((s) => <option key={s.id} value={s.id}>{surveyLabel(s)}</option>)}
            </select>
          </label>
        )}
        <div className="dlg__list dlg__list--open">
          {CHOICES.map((c) => (
            <label key={c.key} className="dlg__check dlg__check--note">
              <input type="checkbox" checked={outputs[c.key]} disabled={busy}
                onChange={(e) => setOutputs({ ...outputs, [c.key]: e.target.checked })} />
              <span>{c.name} <span className="dlg__muted">{c.note(survey)}</span></span>
            </label>
          ))}
        </div>
        <label className="dlg__field">
          <span>Coordinate system</span>
          <select value={crs} disabled={busy} onChange={(e) => setCrs(e.target.value as HandoffCrs)}>
            <option value="keep">{keepLabel(survey)}</option>
            <option value="EPSG:4326">WGS 84 (EPSG:4326)</option>
            <option value="EPSG:3857">Web Mercator (EPSG:3857)</option>
            <option value="other">Other…</option>
          </select>
        </label>
        {crs === "other" && (
          <>
            <label className="dlg__field">
              <span>EPSG code or name</span>
              <input value={other} placeholder="EPSG:32748" disabled={busy} onChange={(e) => setOther(e.target.value)} />
            </label>
            <p className={lookup.state === "bad" ? "dlg__error" : "dlg__muted"} data-testid="crs-line">{lookupLine(lookup)}</p>
          </>
        )}
        <div className="dlg__field">
          <span id="handoff-into">Into</span>
          <div className="dlg__row">
            <input readOnly aria-labelledby="handoff-into" value={folder} title={folder} placeholder="Choose a folder…"
              onClick={() => void browse()} />
            <Button disabled={busy} onClick={() => void browse()}>Browse…</Button>
          </div>
        </div>
        {job.kind === "busy" && (
          <div className="dlg__progress">
            <ProgressBar percent={job.percent} label="Hand-off" />
            <p className="dlg__muted">{job.phase} · {Math.round(clampPercent(job.percent))}%</p>
          </div>
        )}
        {job.kind === "error" && <Alert look="destructive">{job.message}</Alert>}
        {job.kind === "done" && (
          <div className="dlg__result" data-testid="handoff-result">
            <p className="dlg__cut" title={job.result.folder}>{job.result.folder}</p>
            <ul className="dlg__files">
              {job.result.outputs.map((o) => <li key={o.kind}>{outputLabel(o.kind)}: {filesText(o.files)}</li>)}
            </ul>
            {warnings && <p className="dlg__accent">{warnings}</p>}
            <div className="dlg__row">
              <Button onClick={() => void reveal(job.result.folder)}>Show in folder</Button>
            </div>
          </div>
        )}
      </div>
    </Dialog>
  );
}
