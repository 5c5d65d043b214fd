import { reveal, type BundleBuildResult, type Diagnostic } from "../../../backend";
import { Button } from "../../../components/kit/Button";
import { ProgressBar } from "../../../components/kit/ProgressBar";
import { phaseText } from "../../../lib/jobs";
import { diagnosticsText } from "../../../lib/layerDefinition";
import { useJobs } from "../../../state/jobs";
import { writtenLines } from "../rules";

interface Props {
  busy: boolean;
  outPath: string;
  onChooseOut(): void;
  /** What the plan says about the setup as it is. */
  outcomeOfPlan: { blocking: string[]; leftOut: string | null; keyLeftOut: string | null };
  /** The last definition text's diagnostics. */
  diagnostics: Diagnostic[];
  /** The panel's last failure (a picker, an import, a layer's columns). */
  note: string | null;
}

/** Where the bundle goes, what stands in the way, and the export's progress and result. */
export function ExportSection({ busy, outPath, onChooseOut, outcomeOfPlan, diagnostics, note }: Props) {
  const job = useJobs((s) => s.job);
  const outcome = useJobs((s) => s.outcome);
  const jobError = useJobs((s) => s.error);
  const diag = diagnosticsText(diagnostics);
  const bundleJob = job?.kind === "bundle" ? job : null;
  const written = !job && outcome?.kind === "bundle" ? (outcome.result as BundleBuildResult) : null;
  return (
    <section className="bundle__section" aria-labelledby="bundle-export">
      <h3 id="bundle-export">Export</h3>
      <label htmlFor="bundle-out">Bundle file</label>
      <div className="bundle__row">
        <input id="bundle-out" className="bundle__name bundle__out" readOnly placeholder="Choose where to save…" value={outPath} title={outPath}
          onClick={() => !busy && onChooseOut()} />
        <Button disabled={busy} onClick={onChooseOut}>Browse</Button>
      </div>
      <div data-testid="bundle-messages">
        {outcomeOfPlan.blocking.map((m) => <p key={m} className="bundle__block">{m}</p>)}
        {outcomeOfPlan.leftOut && <p className="bundle__muted">{outcomeOfPlan.leftOut}</p>}
        {outcomeOfPlan.keyLeftOut && <p className="bundle__muted">{outcomeOfPlan.keyLeftOut}</p>}
      </div>
      {diag && (
        <div className="bundle__diag" data-testid="bundle-diagnostics">
          <p>{diag.summary}</p>
          {diag.lines.map((l, i) => <p key={i} className={l.error ? "bundle__error" : "bundle__muted"}>{l.text}</p>)}
        </div>
      )}
      {note && <p className="bundle__error">{note}</p>}
      {bundleJob && (
        <div className="bundle__progress">
          <ProgressBar percent={bundleJob.progress.percent} label="Bundle progress" />
          <span data-testid="bundle-phase">{`${phaseText("bundle", bundleJob.progress.phase)} · ${Math.round(bundleJob.progress.percent)}%`}</span>
        </div>
      )}
      {!job && jobError && <p className="bundle__error">{jobError}</p>}
      {written && (
        <div className="bundle__result" data-testid="bundle-result">
          <p>{writtenLines(written).head}</p>
          {writtenLines(written).parts && <p className="bundle__muted">{writtenLines(written).parts}</p>}
          <Button look="ghost" onClick={() => void reveal(written.path)}>Reveal in folder</Button>
        </div>
      )}
    </section>
  );
}
