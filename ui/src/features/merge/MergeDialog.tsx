// "Merge surveys": archives listed once each, the preview's lines and conflict
// sentence, then the merge into one GeoPackage through the job runner.
import { CircleAlert } from "lucide-react";
import { useCallback, useState } from "react";
import { dialogs, errorText, mergeApi, type MergePreview, type MergeResult } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { Dialog } from "../../components/kit/Dialog";
import { ProgressBar } from "../../components/kit/ProgressBar";
import { clampPercent } from "../../lib/format";
import { fileName, folderOf } from "../../lib/paths";
import { phaseText } from "../../lib/jobs";
import { runJob, useJobs } from "../../state/jobs";
import { addPaths, canMerge, conflictText, hasMedia, mergeLabel, resultLine, sourceLine, tableCounts, tableType } from "./rules";
import "../convert/dialogs.css";
import { useNewestAnswer } from "../../lib/newest";

interface Props {
  onClose(): void;
  onOpen(path: string): void;
}

export function MergeDialog({ onClose, onOpen }: Props) {
  const [paths, setPaths] = useState<string[]>([]);
  const [preview, setPreview] = useState<MergePreview | null>(null);
  const [reading, setReading] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const job = useJobs((s) => s.job);
  const outcome = useJobs((s) => s.outcome);
  const jobError = useJobs((s) => s.error);
  const asked = useNewestAnswer();
  const running = job !== null;
  const mergeJob = job?.kind === "merge" ? job : null;
  const result = outcome?.kind === "merge" ? (outcome.result as MergeResult) : null;

  const close = useCallback(() => {
    if (!running) onClose();
  }, [running, onClose]);

  // Only the answer for the list as it is now is shown.
  const read = async (list: string[]) => {
    const n = asked.begin();
    setPaths(list);
    if (list.length === 0) {
      setPreview(null);
      setError(null);
      setReading(null);
      return;
    }
    setReading("Reading the archives…");
    setError(null);
    try {
      const p = await mergeApi.preview(list);
      if (n()) setPreview(p);
    } catch (e) {
      if (n()) {
        setPreview(null);
        setError(errorText(e));
      }
    } finally {
      if (n()) setReading(null);
    }
  };

  const add = async () => {
    let picked: string[];
    try {
      picked = (await dialogs.open({ title: "Survey archives to merge", multiple: true, filters: [{ name: "Ketlo survey", extensions: ["ketlo", "zip"] }] })) ?? [];
    } catch (e) {
      setError(errorText(e));
      return;
    }
    if (picked.length > 0) void read(addPaths(paths, picked));
  };

  const merge = async () => {
    let out: string | null;
    try {
      out = await dialogs.save({ title: "The merged survey", defaultPath: "merged-survey.gpkg", filters: [{ name: "GeoPackage", extensions: ["gpkg"] }] });
      // A save dialog grants the file, not the media folder the merge makes
      // beside it; the folder the file goes into is granted by choosing it.
      if (out && hasMedia(preview)) {
        const [dir] = (await dialogs.open({ multiple: false, directory: true, title: "Allow the merge to write photos beside the file", defaultPath: folderOf(out) })) ?? [];
        if (!dir) return;
      }
    } catch (e) {
      setError(errorText(e));
      return;
    }
    if (!out) return;
    setError(null);
    const target = out;
    await runJob("merge", (jobId) => mergeApi.merge(jobId, { sources: paths, out_path: target }));
  };

  const enabled = canMerge({ paths: paths.length, conflicts: preview?.conflicts.length ?? 0, preview: !!preview, jobRuns: running, reading: !!reading });
  const percent = Math.round(clampPercent(mergeJob?.progress.percent ?? 0));
  const footer = (
    <>
      <Button onClick={close} disabled={running}>Close</Button>
      <Button look="primary" disabled={!enabled} onClick={() => void merge()}>{mergeLabel(paths.length)}</Button>
    </>
  );

  return (
    <Dialog title="Merge surveys" width={640} onClose={close} closable={!running} footer={footer}>
      <div className="dlg">
        <p className="dlg__muted">Several archives into one GeoPackage that opens as a survey. Layers meet by their slug; nothing is edited or deduplicated.</p>
        <div className="dlg__row dlg__between">
          <strong>Archives ({paths.length})</strong>
          <Button disabled={running} onClick={() => void add()}>Add…</Button>
        </div>
        {paths.length === 0 || !preview ? (
          paths.length === 0 ? <p className="dlg__muted">Add two or more archives. Each is read before anything is written.</p> : (
            <ul className="dlg__files">{paths.map((p) => (
              <li key={p} className="dlg__row dlg__between"><span className="dlg__cut" title={p}>{fileName(p)}</span>
                <Button look="ghost" disabled={running} onClick={() => void read(paths.filter((x) => x !== p))}>Remove</Button></li>
            ))}</ul>
          )
        ) : (
          <ul className="dlg__sources" data-testid="merge-sources">
            {preview.sources.map((s) => (
              <li key={s.path} className="dlg__row dlg__between">
                <div className="dlg__grow">
                  <div className="dlg__cut" title={s.path}>{s.title}</div>
                  <div className="dlg__muted">{sourceLine(s)}</div>
                </div>
                <Button look="ghost" disabled={running} onClick={() => void read(paths.filter((x) => x !== s.path))}>Remove</Button>
              </li>
            ))}
          </ul>
        )}
        {preview && preview.tables.length > 0 && (
          <div>
            <strong>What the merge makes</strong>
            <ul className="dlg__sources">
              {preview.tables.map((t) => (
                <li key={t.table} className="dlg__row dlg__between">
                  <span>
                    {preview.conflicts.includes(t.table) && <CircleAlert size={14} className="dlg__error" aria-label="In conflict" />}{" "}
                    <b>{t.name || t.table}</b>{tableType(t)}
                  </span>
                  <span className="dlg__muted">{tableCounts(t, paths)}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
        {preview && preview.conflicts.length > 0 && <p className="dlg__error">{conflictText(preview.conflicts)}</p>}
        {reading && <p className="dlg__busy"><span className="dlg__spin" aria-hidden /> {reading}</p>}
        {mergeJob && (
          <div className="dlg__progress">
            <ProgressBar percent={percent} label="Merge" />
            <p className="dlg__muted">{phaseText("merge", mergeJob.progress.phase)} · {percent}%</p>
          </div>
        )}
        {!running && (error ?? jobError) && <Alert look="destructive">{error ?? jobError}</Alert>}
        {result && !running && (
          <div className="dlg__result" data-testid="merge-result">
            <p>{resultLine(result)}</p>
            {result.warnings.length > 0 && <ul className="dlg__files dlg__accent">{result.warnings.slice(0, 5).map((w, i) => <li key={i}>{w}</li>)}</ul>}
            <div className="dlg__row"><Button onClick={() => onOpen(result.path)}>Open it</Button></div>
          </div>
        )}
      </div>
    </Dialog>
  );
}
