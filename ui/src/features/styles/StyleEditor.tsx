// The style editor of one layer: a single style or a theme by a field's
// classes, symbols, labels and opacity.
import { Paintbrush } from "lucide-react";
import { Fragment, useEffect, useRef, useState } from "react";
import { errorText, type FieldStats, type VectorFieldInfo } from "../../backend";
import { classColors, type DisplayStyle, type Theme } from "../../lib/styles";
import type { VectorLayerEntry } from "../../state/documents";
import { buildTheme, classCount, geometryKinds, paletteFor, palettesFor, rowsOf, statsLine, type Method } from "./rules";
import { Dialog } from "../../components/kit/Dialog";
import { Glyph } from "../../components/symbols/Glyph";
import { symbolChar } from "../../lib/colors";
import { SymbolPicker } from "./SymbolPicker";
import "./StyleEditor.css";
import { useNewestAnswer } from "../../lib/newest";

interface Props {
  entry: VectorLayerEntry;
  opacity: number;
  fields(): Promise<VectorFieldInfo[]>;
  stats(field: string): Promise<FieldStats>;
  onOpacity(v: number): void;
  onApply(style: DisplayStyle): void;
  onClose(): void;
}

const METHODS: [Method, string][] = [
  ["unique", "Unique values"],
  ["equal", "Equal intervals"],
  ["quantile", "Quantiles"],
];

export function StyleEditor({ entry, opacity, fields, stats, onOpacity, onApply, onClose }: Props) {
  const [style, setStyle] = useState<DisplayStyle>(entry.style);
  const [tab, setTab] = useState<"single" | "theme">(entry.style.theme ? "theme" : "single");
  const [columns, setColumns] = useState<VectorFieldInfo[] | null>(null);
  const [columnsError, setColumnsError] = useState<string | null>(null);
  const [field, setField] = useState<string>(entry.style.theme?.field ?? "");
  const [fieldStats, setFieldStats] = useState<FieldStats | null>(null);
  const [reading, setReading] = useState(false);
  const [statsError, setStatsError] = useState<string | null>(null);
  const [method, setMethod] = useState<Method>(entry.style.theme?.method ?? "unique");
  const [count, setCount] = useState(String(entry.style.theme?.kind === "range" ? entry.style.theme.classes.length : 5));
  const [palette, setPalette] = useState(entry.style.theme?.palette ?? "set");
  const [lastFill, setLastFill] = useState(entry.style.fill ?? entry.style.color);
  const [glyphOf, setGlyphOf] = useState<number | null>(null);
  const asked = useNewestAnswer();
  const first = useRef<HTMLButtonElement>(null);
  const kinds = geometryKinds(entry.tilejson.geometry_type);
  const name = entry.layer.display_name || entry.layer.identifier || entry.table;


  const rebuild = (m: Method, n: string, p: string, s: FieldStats | null, f: string, keep = false) => {
    if (!s || !f) return;
    setStyle((cur) => {
      if (keep && cur.theme && cur.theme.field === f && cur.theme.classes.length) return cur;
      return { ...cur, theme: buildTheme(f, m, classCount(n), p, s, cur.theme) };
    });
  };

  const chooseField = (f: string) => {
    setField(f);
    setFieldStats(null);
    setStatsError(null);
    if (!f) return;
    const mine = asked.begin();
    setReading(true);
    stats(f).then(
      (s) => {
        if (!mine()) return;
        setReading(false);
        setFieldStats(s);
        const m = s.numeric ? method : "unique";
        const p = m === method ? palette : paletteFor(m, palette);
        setMethod(m);
        setPalette(p);
        rebuild(m, count, p, s, f, true);
      },
      (err) => {
        if (!mine()) return;
        setReading(false);
        setStatsError(errorText(err));
      },
    );
  };

  useEffect(() => {
    first.current?.focus();
    fields().then(
      (c) => {
        setColumns(c);
        // An existing theme shows its field's statistics from the start.
        if (entry.style.theme) chooseField(entry.style.theme.field);
      },
      (err) => setColumnsError(errorText(err)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const showTheme = () => {
    setTab("theme");
    if (field && !fieldStats && !reading) chooseField(field);
  };

  const theme: Theme | null = style.theme;
  const setClass = (i: number, patch: Partial<Theme["classes"][number]>) =>
    setStyle((cur) => (cur.theme ? { ...cur, theme: { ...cur.theme, classes: cur.theme.classes.map((c, k) => (k === i ? { ...c, ...patch } : c)) } } : cur));
  const numeric = !!fieldStats?.numeric;
  const apply = () => onApply(tab === "single" ? { ...style, theme: null } : style);

  return (
    <Dialog
      title={`Style of ${name}`}
      heading={
        <div className="style-editor__title">
          <Paintbrush size={16} aria-hidden />
          <div>
            <h2 title={entry.table}>{name}</h2>
            <p>{`Layer style · ${(entry.tilejson.geometry_type ?? "").toLowerCase() || "geometry"} · Apply puts it on the map`}</p>
          </div>
        </div>
      }
      className="style-editor"
      bodyClassName="style-editor__body"
      onClose={onClose}
      above={
        <div className="style-editor__tabs" role="tablist">
          <button ref={first} role="tab" aria-selected={tab === "single"} onClick={() => setTab("single")}>Single style</button>
          <button role="tab" aria-selected={tab === "theme"} onClick={showTheme}>Thematic style</button>
        </div>
      }
      footer={
        <>
          <button className="kit-button kit-button--secondary" onClick={onClose}>Cancel</button>
          {tab === "single" ? (
            <button className="kit-button kit-button--primary" title="The single style for every feature; a theme is dropped" onClick={apply}>Apply single style</button>
          ) : (
            <button className="kit-button kit-button--primary" title="Colours by the field's classes; the single style's colours give way" disabled={!theme} onClick={apply}>
              Apply thematic style
            </button>
          )}
        </>
      }
    >
      {tab === "single" ? (
        <>
          <fieldset>
            <legend>{kinds.lines ? "Outline" : "Colour"}</legend>
            <label className="style-editor__row">
              <span>Colour</span>
              <input type="color" aria-label="Colour" value={style.color} onChange={(e) => setStyle({ ...style, color: e.target.value })} />
              <code>{style.color}</code>
            </label>
            {kinds.lines && (
              <label className="style-editor__row">
                <span>Width</span>
                <input type="range" aria-label="Width" min={0.5} max={8} step={0.5} value={style.width} onChange={(e) => setStyle({ ...style, width: Number(e.target.value) })} />
                <span>{`${style.width} px`}</span>
              </label>
            )}
          </fieldset>
          {kinds.polygons && (
            <fieldset>
              <legend>Fill</legend>
              <label className="style-editor__row">
                <input
                  type="checkbox" aria-label="Fill" checked={style.fill !== null}
                  onChange={(e) => {
                    if (!e.target.checked && style.fill) setLastFill(style.fill);
                    setStyle({ ...style, fill: e.target.checked ? lastFill : null });
                  }}
                />
                <input type="color" aria-label="Fill colour" disabled={style.fill === null} value={style.fill ?? lastFill}
                  onChange={(e) => setStyle({ ...style, fill: e.target.value })} />
                {theme && <span>coloured by {theme.field}</span>}
              </label>
            </fieldset>
          )}
          <fieldset>
            <legend>Opacity</legend>
            <label className="style-editor__row">
              <span>Whole layer</span>
              <input type="range" aria-label="Whole layer" min={0} max={100} step={1} value={Math.round(opacity * 100)} onChange={(e) => onOpacity(Number(e.target.value) / 100)} />
              <span>{`${Math.round(opacity * 100)}%`}</span>
            </label>
          </fieldset>
          <fieldset>
            <legend>Label</legend>
            <label className="style-editor__row" title="The field written beside each feature; along a line, at a polygon's middle, under a point">
              <span>By field</span>
              <select aria-label="By field" value={style.label ?? ""} onChange={(e) => setStyle({ ...style, label: e.target.value || null })}>
                <option value="">No label</option>
                {(columns ?? []).map((c) => <option key={c.name} value={c.name}>{c.name}</option>)}
              </select>
            </label>
          </fieldset>
          {kinds.points && (
            <SymbolPicker
              title="Point symbol" symbol={style.symbol} color={style.color} fallback="Circle"
              radius={style.radius} onRadius={(r) => setStyle((cur) => ({ ...cur, radius: r }))}
              onChange={(sym) => setStyle((cur) => ({ ...cur, symbol: sym }))}
            />
          )}
        </>
      ) : (
        <>
          <fieldset>
            <legend>Classification</legend>
            {columnsError && <p className="style-editor__error">{columnsError}</p>}
            <label className="style-editor__row">
              <span>Field</span>
              <select aria-label="Field" value={field} onChange={(e) => chooseField(e.target.value)}>
                <option value="">Choose a field…</option>
                {(columns ?? []).map((c) => <option key={c.name} value={c.name}>{c.numeric ? `${c.name} (number)` : c.name}</option>)}
              </select>
            </label>
            <div className="style-editor__row">
              <span>Classes</span>
              {METHODS.map(([m, label]) => (
                <button
                  key={m} className="kit-button kit-button--secondary" aria-pressed={method === m} disabled={m !== "unique" && !numeric}
                  onClick={() => {
                    const p = paletteFor(m, palette);
                    setMethod(m);
                    setPalette(p);
                    rebuild(m, count, p, fieldStats, field);
                  }}
                >
                  {label}
                </button>
              ))}
              {method !== "unique" && (
                <input
                  aria-label="Class count" className="style-editor__count" inputMode="numeric" value={count}
                  onChange={(e) => setCount(e.target.value)}
                  onBlur={() => {
                    const n = String(classCount(count));
                    setCount(n);
                    rebuild(method, n, palette, fieldStats, field);
                  }}
                />
              )}
            </div>
            <label className="style-editor__row">
              <span>Palette</span>
              <select aria-label="Palette" value={palette} onChange={(e) => { setPalette(e.target.value); rebuild(method, count, e.target.value, fieldStats, field); }}>
                {palettesFor(method).map(([id, label]) => <option key={id} value={id}>{label}</option>)}
              </select>
              <span className="style-editor__strip">{classColors(palette, 8).map((c, i) => <span key={i} style={{ background: c }} />)}</span>
            </label>
            <label className="style-editor__row">
              <span>Others</span>
              <input type="checkbox" aria-label="Others" disabled={!theme} checked={!!theme?.other}
                onChange={(e) => setStyle((cur) => (cur.theme ? { ...cur, theme: { ...cur.theme, other: e.target.checked ? "#9ca3af" : null } } : cur))} />
              <input type="color" aria-label="Others colour" disabled={!theme || !theme.other} value={theme?.other ?? "#9ca3af"}
                onChange={(e) => setStyle((cur) => (cur.theme ? { ...cur, theme: { ...cur.theme, other: e.target.value } } : cur))} />
              <span className="style-editor__note">features in no class; unticked hides them</span>
            </label>
            {reading && <p className="style-editor__note" role="status">Reading the field…</p>}
            {statsError && <p className="style-editor__error" role="alert">{statsError}</p>}
            {fieldStats && <p className="style-editor__note" data-testid="stats-line">{statsLine(fieldStats)}</p>}
          </fieldset>
          {theme && theme.field === field && (
            <fieldset>
              <legend>{`Classes · ${theme.classes.length}`}</legend>
              <div className="style-editor__classes">
                <table>
                  <thead>
                    <tr><th>Colour</th>{kinds.points && <th>Glyph</th>}<th>{theme.kind === "unique" ? "Value" : "Range"}</th><th>Label</th>{theme.kind === "unique" && <th>Rows</th>}</tr>
                  </thead>
                  <tbody>
                    {theme.classes.map((c, i) => {
                      const own = c.symbol && symbolChar(c.symbol.code) ? c.symbol : null;
                      const shown = own ?? (style.symbol && symbolChar(style.symbol.code) ? style.symbol : null);
                      const title = `Glyph of "${c.label || String(c.value ?? "")}"`;
                      return (
                        <Fragment key={i}>
                          <tr>
                            <td><input type="color" aria-label={`Colour of ${c.label}`} value={c.color} onChange={(e) => setClass(i, { color: e.target.value })} /></td>
                            {kinds.points && (
                              <td>
                                <button
                                  className="style-editor__glyph" aria-expanded={glyphOf === i} aria-label={title}
                                  title={own ? `${own.name} · click to change` : "The layer's symbol · click to give this class its own"}
                                  onClick={() => setGlyphOf(glyphOf === i ? null : i)}
                                >
                                  {shown ? <Glyph symbol={shown} color={c.color} size={16} /> : <span className="style-editor__dot" style={{ background: c.color }} />}
                                </button>
                              </td>
                            )}
                            <td>{theme.kind === "unique" ? String(c.value) : c.label}</td>
                            <td><input aria-label={`Label of ${String(c.value ?? c.label)}`} value={c.label} onChange={(e) => setClass(i, { label: e.target.value })} /></td>
                            {theme.kind === "unique" && <td className="is-num">{rowsOf(c.value, fieldStats) ?? "-"}</td>}
                          </tr>
                          {kinds.points && glyphOf === i && (
                            <tr>
                              <td colSpan={theme.kind === "unique" ? 5 : 4}>
                                <SymbolPicker
                                  title={title} symbol={own} color={c.color} fallback="The layer's symbol"
                                  onChange={(sym) => setClass(i, { symbol: sym })}
                                />
                              </td>
                            </tr>
                          )}
                        </Fragment>
                      );
                    })}
                  </tbody>
                </table>
              </div>
            </fieldset>
          )}
          {kinds.points && (
            <SymbolPicker
              title="Default point symbol" symbol={style.symbol} color={style.color} fallback="Circle"
              radius={style.radius} onRadius={(r) => setStyle((cur) => ({ ...cur, radius: r }))}
              onChange={(sym) => setStyle((cur) => ({ ...cur, symbol: sym }))}
            />
          )}
          <button className="kit-button kit-button--ghost" disabled={!theme} onClick={() => setStyle({ ...style, theme: null })}>Back to the single style</button>
        </>
      )}
    </Dialog>
  );
}
