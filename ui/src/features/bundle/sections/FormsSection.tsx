import { Button } from "../../../components/kit/Button";
import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";

/** Forms for the phone's Library, read from a CSV. */
export function FormsSection({ busy, onImport }: { busy: boolean; onImport(): void }) {
  const setup = useBundleSetup((s) => s);
  return (
    <section className="bundle__section" aria-labelledby="bundle-forms">
      <div className="bundle__headrow">
        <h3 id="bundle-forms">{`Forms · ${setup.forms.length}`}</h3>
        <Button look="ghost" disabled={busy} title="A form CSV; several # form: blocks become several forms" onClick={onImport}>CSV…</Button>
      </div>
      <p className="bundle__muted">Forms for the phone's Library, not tied to a layer.</p>
      {setup.forms.map((f, i) => (
        <div key={i} className="bundle__row">
          <input className="bundle__name" aria-label="Form name" value={f.name} disabled={busy}
            onChange={(e) => changeSetup((s) => ({ forms: s.forms.map((x, k) => (k === i ? { ...x, name: e.target.value } : x)) }))} />
          <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ forms: s.forms.filter((_, k) => k !== i) }))}>Remove</Button>
        </div>
      ))}
    </section>
  );
}
