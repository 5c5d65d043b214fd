import { useState } from "react";
import type { VectorFieldInfo } from "../../../backend";
import { Button } from "../../../components/kit/Button";
import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";
import type { ClipFeature } from "../../clip/clipRules";
import type { MapLayer } from "../inputs";
import { drawnGroup, groupTakes, tableGroup, type GroupForm } from "../rules";
import type { GroupKind, SetupGroup } from "../setup";

/** A group form open for one kind, with the chosen layer's columns. */
export interface OpenForm extends GroupForm {
  kind: GroupKind;
  fields: VectorFieldInfo[];
}

interface Props {
  g: { kind: GroupKind; title: string; hint: string };
  busy: boolean;
  layers: MapLayer[];
  drawn: ClipFeature[];
  /** The one group form open in the panel, whichever its kind. */
  form: OpenForm | null;
  onForm(form: OpenForm | null): void;
  onOpenForm(kind: GroupKind, layerKey: string): void;
}

/** Geofences, landmarks or destinations: groups made from a layer on the map, or (geofences) from the drawn shapes. */
export function GroupSection({ g, busy, layers, drawn, form, onForm, onOpenForm }: Props) {
  const setup = useBundleSetup((s) => s);
  const groups = setup[g.kind];
  const [drawnName, setDrawnName] = useState("");
  const notOpen = (group: SetupGroup) => group.source.kind === "table"
    && !layers.some((l) => group.source.kind === "table" && l.path === group.source.path && l.table === group.source.table);
  const addDrawn = () => {
    const group = drawnGroup(drawn, drawnName, setup.geofences.length, () => crypto.randomUUID());
    changeSetup((s) => ({ geofences: [...s.geofences, group] }));
    setDrawnName("");
  };
  return (
    <section className="bundle__section" aria-labelledby={`bundle-${g.kind}`}>
      <h3 id={`bundle-${g.kind}`}>{`${g.title} · ${groups.length}`}</h3>
      <p className="bundle__muted">{g.hint}</p>
      {groups.map((group, i) => (
        <div key={i} className="bundle__row" data-testid={`bundle-${g.kind}-row`}>
          <span className="bundle__name">{group.name}</span>
          <span className="bundle__muted">{group.source.kind === "drawn"
            ? `${((group.source.features.features as unknown[] | undefined) ?? []).length} drawn`
            : `${group.source.table}${notOpen(group) ? " (not on the map)" : ""}`}</span>
          <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ [g.kind]: s[g.kind].filter((_, k) => k !== i) }))}>Remove</Button>
        </div>
      ))}
      <select aria-label={`${g.title} from a layer on the map`} value="" disabled={busy || layers.length === 0}
        onChange={(e) => onOpenForm(g.kind, e.target.value)}>
        <option value="">From a layer on the map…</option>
        {layers.filter((l) => groupTakes(g.kind, l.geometry)).map((l) => <option key={l.key} value={l.key}>{l.identifier}</option>)}
      </select>
      {form?.kind === g.kind && <GroupFormView form={form} onChange={onForm} onAdd={() => {
        changeSetup((s) => ({ [g.kind]: [...s[g.kind], tableGroup(form)] }));
        onForm(null);
      }} />}
      {g.kind === "geofences" && drawn.length > 0 && (
        <div className="bundle__row">
          <input className="bundle__name" aria-label="Drawn geofence name" value={drawnName} disabled={busy}
            placeholder={`The ${drawn.length} drawn ${drawn.length === 1 ? "shape" : "shapes"} as geofences, named…`}
            onChange={(e) => setDrawnName(e.target.value)} onKeyDown={(e) => e.key === "Enter" && !busy && addDrawn()} />
          <Button disabled={busy} onClick={addDrawn}>Drawn</Button>
        </div>
      )}
    </section>
  );
}

function GroupFormView({ form, onChange, onAdd }: { form: OpenForm; onChange(f: OpenForm | null): void; onAdd(): void }) {
  const set = (patch: Partial<OpenForm>) => onChange({ ...form, ...patch });
  const pick = (v: string) => (v === "" ? null : v);
  const geofence = form.kind === "geofences";
  return (
    <div className="bundle__form" role="group" aria-label="Group from a layer">
      <label>Group name<input value={form.name} onChange={(e) => set({ name: e.target.value })} /></label>
      <select aria-label="Name column" title="The column that names each one" value={form.nameField ?? ""} onChange={(e) => set({ nameField: pick(e.target.value) })}>
        <option value="">Numbered names</option>
        {form.fields.map((f) => <option key={f.name} value={f.name}>{`name: ${f.name}`}</option>)}
      </select>
      {geofence ? (
        <div className="bundle__row">
          <label title="Circle radius for points, metres">radius m<input type="number" value={form.radius} onChange={(e) => set({ radius: e.target.value })} /></label>
          <label title="Corridor width either side of a line, metres">buffer m<input type="number" value={form.buffer} onChange={(e) => set({ buffer: e.target.value })} /></label>
        </div>
      ) : (
        <>
          <select aria-label="Category column" value={form.categoryField ?? ""} onChange={(e) => set({ categoryField: pick(e.target.value) })}>
            <option value="">No category</option>
            {form.fields.map((f) => <option key={f.name} value={f.name}>{`category: ${f.name}`}</option>)}
          </select>
          <select aria-label="Description column" value={form.descriptionField ?? ""} onChange={(e) => set({ descriptionField: pick(e.target.value) })}>
            <option value="">No description</option>
            {form.fields.map((f) => <option key={f.name} value={f.name}>{`description: ${f.name}`}</option>)}
          </select>
        </>
      )}
      <div className="bundle__row">
        <Button look="ghost" onClick={() => onChange(null)}>Cancel</Button>
        <Button onClick={onAdd}>Add</Button>
      </div>
    </div>
  );
}
