import { Button } from "../../../components/kit/Button";
import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";
import { openDialog } from "../../../state/dialogs";
import { layerSwatch } from "../rules";

/** The survey layers the phone captures, edited in the layer editor or read from a CSV. */
export function LayersSection({ busy, onImport }: { busy: boolean; onImport(): void }) {
  const setup = useBundleSetup((s) => s);
  return (
    <section className="bundle__section" aria-labelledby="bundle-layers">
      <div className="bundle__headrow">
        <h3 id="bundle-layers">{`Layers · ${setup.layers.length}`}</h3>
        <Button look="ghost" disabled={busy} title="A layer CSV from a phone's export or the Server; several # layer: blocks become several layers"
          onClick={onImport}>CSV…</Button>
        <Button look="ghost" disabled={busy} onClick={() => openDialog("layerEditor", { layer: null, index: null })}>Layer</Button>
      </div>
      <p className="bundle__muted">What the phone captures: a table each, with its fields. The survey starts with these.</p>
      {setup.layers.length === 0 ? <p className="bundle__empty">No layer yet. A phone cannot start a survey without one.</p>
        : setup.layers.map((l, i) => (
          <div key={`${l.table_slug}-${i}`} className="bundle__row" data-testid="bundle-layer">
            <span className="bundle__swatch" style={{ background: layerSwatch(l.colour) }} aria-hidden />
            <span className="bundle__name">{l.name}</span>
            <span className="bundle__muted">{`${l.geometry} · ${l.fields.length} ${l.fields.length === 1 ? "field" : "fields"}`}</span>
            <Button look="ghost" disabled={busy} onClick={() => openDialog("layerEditor", { layer: l, index: i })}>Edit</Button>
            <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ layers: s.layers.filter((_, k) => k !== i) }))}>Remove</Button>
          </div>
        ))}
    </section>
  );
}
