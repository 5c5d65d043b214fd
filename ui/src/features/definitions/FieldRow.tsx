import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { useEffect, useRef, useState, type InputHTMLAttributes } from "react";
import type { FieldDefinition } from "../../backend";
import {
  FIELD_TYPES,
  defaultInput,
  defaultPlaceholder,
  defaultText,
  optionsText,
  parseDefault,
  parseOptions,
  typedBound,
  typedCount,
  withType,
} from "./rules";

type DraftProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value: string;
  onText(text: string): void;
};

/**
 * A text field whose typed text turns into a value on every keystroke but
 * stays as typed while it has focus: "1." or "good:" would otherwise be
 * rewritten under the cursor.
 */
function DraftInput({ value, onText, onFocus, onBlur, ...rest }: DraftProps) {
  const [text, setText] = useState(value);
  const focused = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(value);
  }, [value]);
  return (
    <input
      {...rest}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onText(e.target.value);
      }}
      onFocus={(e) => {
        focused.current = true;
        onFocus?.(e);
      }}
      onBlur={(e) => {
        focused.current = false;
        setText(value);
        onBlur?.(e);
      }}
    />
  );
}

interface Props {
  field: FieldDefinition;
  index: number;
  count: number;
  dbfName: string;
  autoFocus: boolean;
  onChange(f: FieldDefinition): void;
  onMove(by: -1 | 1): void;
  onRemove(): void;
}

function without<K extends keyof FieldDefinition>(f: FieldDefinition, key: K, value: FieldDefinition[K] | undefined): FieldDefinition {
  const next = { ...f };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

function Rules({ field: f, onChange }: Pick<Props, "field" | "onChange">) {
  const num = (v: number | undefined) => (v === undefined ? "" : String(v));
  if (f.type === "O") {
    return (
      <div className="lde-rules">
        <DraftInput
          aria-label="Options"
          placeholder="good:Good|fair:Fair|poor:Poor"
          title="value:Label, separated by |"
          value={optionsText(f.options)}
          onText={(t) => onChange({ ...f, options: parseOptions(t) })}
        />
        <label className="lde-check">
          <input
            type="checkbox"
            checked={!!f.multi}
            onChange={(e) => {
              const next = without({ ...f, multi: e.target.checked }, "default", undefined);
              onChange(next);
            }}
          />
          several may be picked
        </label>
      </div>
    );
  }
  if (f.type === "N") {
    return (
      <div className="lde-rules lde-rules--row">
        <DraftInput aria-label="min" placeholder="min" type="number" value={num(f.min)} onText={(t) => onChange(without(f, "min", typedBound(t, f.min)))} />
        <DraftInput aria-label="max" placeholder="max" type="number" value={num(f.max)} onText={(t) => onChange(without(f, "max", typedBound(t, f.max)))} />
        <DraftInput
          aria-label="dec."
          placeholder="dec."
          title="Decimal places"
          type="number"
          min={0}
          max={10}
          value={num(f.decimal)}
          onText={(t) => onChange(without(f, "decimal", typedCount(t, 0)))}
        />
      </div>
    );
  }
  if (f.type === "T" || f.type === "TA") {
    return (
      <div className="lde-rules">
        <DraftInput aria-label="max len" placeholder="max len" type="number" min={1} value={num(f.maxlen)} onText={(t) => onChange(without(f, "maxlen", typedCount(t, 1)))} />
      </div>
    );
  }
  if (f.type === "P" || f.type === "V") {
    return (
      <div className="lde-rules">
        <DraftInput
          aria-label="at most"
          placeholder="at most"
          title="How many the field may hold"
          type="number"
          min={1}
          max={20}
          value={num(f.max_media)}
          onText={(t) => onChange(without(f, "max_media", typedCount(t, 1)))}
        />
      </div>
    );
  }
  return <span className="lde-none">—</span>;
}

function DefaultCell({ field: f, onChange }: Pick<Props, "field" | "onChange">) {
  const input = defaultInput(f.type);
  if (input === "none") return <span className="lde-none">—</span>;
  if (input === "checkbox") {
    const value = f.default === true ? "checked" : f.default === false ? "unchecked" : "none";
    return (
      <select
        aria-label="Default"
        value={value}
        onChange={(e) => onChange(without(f, "default", e.target.value === "none" ? undefined : e.target.value === "checked"))}
      >
        <option value="none">none</option>
        <option value="checked">checked</option>
        <option value="unchecked">unchecked</option>
      </select>
    );
  }
  return (
    <DraftInput
      aria-label="Default"
      placeholder={defaultPlaceholder(f)}
      value={defaultText(f.default)}
      onText={(t) => onChange(without(f, "default", parseDefault(f, t)))}
    />
  );
}

export function FieldRow({ field: f, index, count, dbfName, autoFocus, onChange, onMove, onRemove }: Props) {
  return (
    <tr>
      <td>
        <input
          className="lde-mono"
          aria-label="Id"
          placeholder="parcel_id"
          autoFocus={autoFocus}
          value={f.id}
          onChange={(e) => onChange({ ...f, id: e.target.value })}
          onBlur={() => f.id !== f.id.trim() && onChange({ ...f, id: f.id.trim() })}
        />
      </td>
      <td>
        <select aria-label="Type" value={f.type} onChange={(e) => onChange(withType(f, e.target.value))}>
          {FIELD_TYPES.map((t) => (
            <option key={t.code} value={t.code}>
              {t.label}
            </option>
          ))}
        </select>
      </td>
      <td>
        <input aria-label="Label" placeholder="Parcel ID" value={f.label} onChange={(e) => onChange({ ...f, label: e.target.value })} />
      </td>
      <td className="lde-center">
        <input type="checkbox" aria-label="Required" checked={!!f.required} onChange={(e) => onChange(without(f, "required", e.target.checked || undefined))} />
      </td>
      <td>
        <DefaultCell field={f} onChange={onChange} />
      </td>
      <td>
        <Rules field={f} onChange={onChange} />
      </td>
      <td>
        <input
          aria-label="Hint"
          placeholder="shown under the field"
          value={f.hint ?? ""}
          onChange={(e) => onChange(without(f, "hint", e.target.value === "" ? undefined : e.target.value))}
        />
      </td>
      <td className="lde-mono lde-shp" title="The DBF column name; a collision takes a _2, _3 tail" data-testid="shp-name">
        {dbfName}
      </td>
      <td className="lde-buttons">
        <button className="icon-button" aria-label="Up" title="Up" disabled={index === 0} onClick={() => onMove(-1)}>
          <ArrowUp size={14} />
        </button>
        <button className="icon-button" aria-label="Down" title="Down" disabled={index === count - 1} onClick={() => onMove(1)}>
          <ArrowDown size={14} />
        </button>
        <button className="icon-button" aria-label="Remove the field" title="Remove the field" onClick={onRemove}>
          <Trash2 size={14} />
        </button>
      </td>
    </tr>
  );
}
