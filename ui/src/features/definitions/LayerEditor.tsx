import { CircleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { bundlesApi, dialogs, errorText, systemApi, type CsvReading, type Diagnostic } from "../../backend";
import { Button } from "../../components/kit/Button";
import { CopyButton } from "../../components/kit/CopyButton";
import { Dialog } from "../../components/kit/Dialog";
import { keptLayer, newField, newLayer, type LayerDefinition } from "../../lib/layerDefinition";
import { DiagnosticsList } from "./DiagnosticsList";
import { FieldRow } from "./FieldRow";
import {
  GEOMETRIES,
  IMPORT_DIALOG,
  applyRead,
  canKeep,
  colourText,
  colourValue,
  labelFieldChoices,
  moveField,
  removeField,
  tableTaken,
} from "./rules";
import "./definitions.css";
import { useNewestAnswer } from "../../lib/newest";

export interface LayerEditorProps {
  /** The layer to edit; null for a new layer. */
  layer: LayerDefinition | null;
  /** The table names of the bundle's other layers. */
  taken: readonly string[];
  onKeep(layer: LayerDefinition): void;
  onCancel(): void;
}

const CHECK_DELAY_MS = 150;
const PASTE_PLACEHOLDER = ["# layer: Parcel boundaries", "# geometry: polygon", "parcel_id,T,Parcel ID,Y", "condition,O,Condition,N,,good:Good|fair:Fair"].join("\n");

/** The layer definition editor: one survey layer, field by field, checked by the back end as it is typed. */
export function LayerEditor({ layer: initial, taken, onKeep, onCancel }: LayerEditorProps) {
  const [layer, setLayer] = useState<LayerDefinition>(() => (initial ? structuredClone(initial) : newLayer(taken)));
  // What the read and copy handlers work on, as of the last render.
  const current = useRef(layer);
  useEffect(() => {
    current.current = layer;
  }, [layer]);
  // A layer opened with a name keeps its table name until a read brings a new name.
  const following = useRef(!initial?.name);
  const slugAsked = useNewestAnswer();
  const [problems, setProblems] = useState<string[]>([]);
  const [dbf, setDbf] = useState<[string, string][]>([]);
  // The layer the problem list was last answered (or failed) for: Keep waits for it.
  const [checked, setChecked] = useState<LayerDefinition | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [paste, setPaste] = useState<{ shown: boolean; text: string }>({ shown: false, text: "" });
  const [diagnostics, setDiagnostics] = useState<Diagnostic[]>([]);
  const [focusRow, setFocusRow] = useState<number | null>(null);

  const askSlug = (name: string) => {
    const mine = slugAsked.begin();
    bundlesApi.slug(name, [...taken]).then(
      (slug) => {
        if (mine() && following.current && slug) setLayer((l) => ({ ...l, table_slug: slug }));
      },
      () => undefined,
    );
  };

  const checks = useNewestAnswer();
  useEffect(() => {
    const timer = setTimeout(() => {
      const current = checks.begin();
      const sent = keptLayer(layer);
      bundlesApi.layerProblems(sent).then(
        (list) => {
          if (!current()) return;
          setProblems(list);
          setChecked(layer);
        },
        () => current() && setChecked(layer),
      );
      bundlesApi.dbfNames(sent.fields.map((f) => f.id)).then(
        (pairs) => current() && setDbf(pairs),
        () => undefined,
      );
    }, CHECK_DELAY_MS);
    return () => {
      checks.drop();
      clearTimeout(timer);
    };
  }, [layer, checks]);

  const change = (patch: Partial<LayerDefinition>) => setLayer((l) => ({ ...l, ...patch }));
  const setName = (name: string) => {
    change({ name });
    if (following.current) askSlug(name);
  };
  const setTable = (table_slug: string) => {
    following.current = false;
    slugAsked.drop();
    change({ table_slug });
  };

  const readText = async (text: string) => {
    setError(null);
    setDiagnostics([]);
    let reply: CsvReading;
    try {
      reply = await bundlesApi.readCsv(text, "layer");
    } catch (err) {
      setError(errorText(err));
      return;
    }
    const out = applyRead(current.current, reply);
    setDiagnostics(out.diagnostics);
    setError(out.error);
    if (!out.layer) return;
    setLayer(out.layer);
    setPaste({ shown: false, text: "" });
    if (out.follow) {
      following.current = true;
      askSlug(out.layer.name);
    }
  };

  const importFile = async () => {
    setError(null);
    try {
      const path = (await dialogs.open({ multiple: false, directory: false, ...IMPORT_DIALOG }))?.[0];
      if (!path) return;
      await readText(await systemApi.readDefinitionText(path));
    } catch (err) {
      setError(errorText(err));
    }
  };

  const addField = () => {
    setFocusRow(layer.fields.length);
    change({ fields: [...layer.fields, newField(layer.fields.length)] });
  };

  const clash = tableTaken(layer, taken);
  const keepable = checked === layer && canKeep(layer, problems, taken);
  const choices = labelFieldChoices(layer.fields);
  const n = layer.fields.length;

  return (
    <Dialog
      title={initial?.name ? "Layer" : "New layer"}
      width={1040}
      onClose={onCancel}
     
      footer={
        <>
          <Button onClick={onCancel}>Cancel</Button>
          <Button
            look="primary"
            disabled={!keepable}
            title={keepable ? undefined : "Give the layer a name, and correct what is listed above"}
            onClick={() => keepable && onKeep(keptLayer(layer))}
          >
            Keep the layer
          </Button>
        </>
      }
    >
      <div className="lde">
        <p className="lde-muted">what the phone captures into this table: its fields, in this order</p>
        <div className="lde-grid lde-grid--first">
          <label className="lde-field">
            <span>Name</span>
            <input autoFocus placeholder="House condition" value={layer.name} onChange={(e) => setName(e.target.value)} />
          </label>
          <label className="lde-field">
            <span>Table</span>
            <input
              className="lde-mono"
              title="The table's name in the export: a letter, then a-z, 0-9 and _"
              aria-invalid={clash || undefined}
              aria-describedby={clash ? "lde-table-taken" : undefined}
              value={layer.table_slug}
              onChange={(e) => setTable(e.target.value)}
            />
            {clash && (
              <span id="lde-table-taken" className="lde-error">
                Another layer in the bundle has this table name.
              </span>
            )}
          </label>
          <label className="lde-field">
            <span>Geometry</span>
            <select value={layer.geometry} onChange={(e) => change({ geometry: e.target.value as LayerDefinition["geometry"] })}>
              {GEOMETRIES.map((g) => (
                <option key={g.value} value={g.value}>
                  {g.label}
                </option>
              ))}
            </select>
          </label>
        </div>
        <div className="lde-grid lde-grid--second">
          <label className="lde-field">
            <span>Colour</span>
            <input
              type="color"
              title="The layer's colour on the phone's map"
              value={colourText(layer.colour).toLowerCase()}
              onChange={(e) => change({ colour: colourValue(e.target.value) })}
            />
          </label>
          <label className="lde-field">
            <span>Label field</span>
            <select value={layer.label_field ?? ""} onChange={(e) => change({ label_field: e.target.value || undefined })}>
              <option value="">First text field</option>
              {/* A label field that is no longer a text field stays shown, so its problem below makes sense. */}
              {layer.label_field && !choices.some((c) => c.id === layer.label_field) && <option value={layer.label_field}>{layer.label_field}</option>}
              {choices.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.text}
                </option>
              ))}
            </select>
          </label>
          <p className="lde-muted lde-note">Every layer also gets name and description from the app; do not declare them.</p>
        </div>

        <div className="lde-bar">
          <h3>Fields · {n}</h3>
          <Button onClick={addField}>Field</Button>
          <Button title="Paste a layer CSV" aria-expanded={paste.shown} onClick={() => setPaste((p) => ({ ...p, shown: !p.shown }))}>
            Paste CSV
          </Button>
          <Button title="A layer CSV from a phone's export" onClick={() => void importFile()}>
            Import CSV…
          </Button>
          <CopyButton
            label="Copy as layer CSV"
            text={() => bundlesApi.layerToCsv(keptLayer(current.current))}
            onError={(err) => setError(errorText(err))}
          />
        </div>

        {paste.shown && (
          <div className="lde-paste">
            <textarea
              aria-label="Layer CSV"
              rows={5}
              title="A layer CSV, or cells copied from a spreadsheet (a header row id, type, label… is skipped). Without a # layer: line, the fields replace this layer's."
              placeholder={PASTE_PLACEHOLDER}
              value={paste.text}
              onChange={(e) => setPaste({ shown: true, text: e.target.value })}
            />
            <div className="lde-row">
              <Button onClick={() => setPaste((p) => ({ ...p, shown: false }))}>Cancel</Button>
              <Button look="primary" disabled={!paste.text.trim()} onClick={() => void readText(paste.text)}>
                Read it
              </Button>
            </div>
          </div>
        )}

        <DiagnosticsList diagnostics={diagnostics} />

        {n === 0 ? (
          <p className="lde-muted">No field of its own yet; the phone adds name and description itself.</p>
        ) : (
          <div className="lde-table-wrap">
            <table className="lde-table">
              <thead>
                <tr>
                  <th>Id</th>
                  <th>Type</th>
                  <th>Label</th>
                  <th>Req.</th>
                  <th>Default</th>
                  <th>Options · Rules</th>
                  <th>Hint</th>
                  <th title="The column name in the phone's Shapefile: ten characters">.shp</th>
                  <th aria-label="Moves" />
                </tr>
              </thead>
              <tbody>
                {layer.fields.map((f, i) => (
                  <FieldRow
                    key={i}
                    field={f}
                    index={i}
                    count={n}
                    dbfName={dbf[i]?.[1] ?? ""}
                    autoFocus={focusRow === i}
                    onChange={(next) => change({ fields: layer.fields.map((g, j) => (j === i ? next : g)) })}
                    onMove={(by) => change({ fields: moveField(layer.fields, i, by) })}
                    onRemove={() => change({ fields: removeField(layer.fields, i) })}
                  />
                ))}
              </tbody>
            </table>
          </div>
        )}

        <p className="lde-muted lde-foot">
          An id is a column name on the phone: a letter, then a-z, 0-9 and _. The .shp column shows what the phone's Shapefile export carries (ten
          characters). The CSV cannot carry the hint, colour, style or label field; the bundle's JSON does.
        </p>

        {problems.length > 0 && (
          <ul className="lde-problems" role="alert" aria-label="Problems">
            {problems.map((p, i) => (
              <li key={i}>
                <CircleAlert size={13} aria-hidden />
                <span>{p}</span>
              </li>
            ))}
          </ul>
        )}

        {error && (
          <p className="lde-error" role="alert" data-testid="definition-error">
            {error}
          </p>
        )}
      </div>
    </Dialog>
  );
}
