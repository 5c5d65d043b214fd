import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../backend";
import { Glyph } from "../../components/symbols/Glyph";
import { symbolChar } from "../../lib/colors";
import type { SymbolRef } from "../../lib/styles";
import { matchGlyphs, SYMBOL_FONTS, symbolFont, symbolNames } from "../../lib/symbolFonts";
import { useNewestAnswer } from "../../lib/newest";

interface Props {
  title: string;
  symbol: SymbolRef | null | undefined;
  /** The colour the glyphs are drawn in. */
  color: string;
  /** The "Shape" button's text: what is drawn without a glyph. */
  fallback: string;
  /** The circle radius, where one belongs to this symbol. */
  radius?: number;
  onRadius?(r: number): void;
  onChange(s: SymbolRef | null): void;
}

export const DEFAULT_GLYPH_SIZE = 20;

export function SymbolPicker({ title, symbol, color, fallback, radius, onRadius, onChange }: Props) {
  const chosen = symbol && symbolChar(symbol.code) ? symbol : null;
  const [fontId, setFontId] = useState(symbolFont(chosen?.font).id);
  const [search, setSearch] = useState("");
  const [answer, setAnswer] = useState<{ font: string; names?: Record<string, string>; error?: string } | null>(null);
  const asked = useNewestAnswer();
  const font = symbolFont(fontId);

  useEffect(() => {
    // An answer for a font no longer chosen, or after the picker went, is dropped.
    const mine = asked.begin();
    symbolNames(fontId).then(
      (names) => mine() && setAnswer({ font: fontId, names }),
      (err) => mine() && setAnswer({ font: fontId, error: errorText(err) }),
    );
    return asked.drop;
  }, [fontId, asked]);

  const current = answer?.font === fontId ? answer : null;
  const names = current?.names ?? null;
  const error = current?.error ?? null;
  const found = useMemo(() => (names ? matchGlyphs(names, search) : []), [names, search]);
  const size = chosen?.size ?? DEFAULT_GLYPH_SIZE;

  return (
    <fieldset className="symbol-picker">
      <legend>{title}</legend>
      <div className="style-editor__row">
        <span>Shape</span>
        <button className="kit-button kit-button--secondary" aria-pressed={!chosen} onClick={() => onChange(null)}>{fallback}</button>
        {!chosen && radius !== undefined && onRadius && (
          <>
            <input type="range" aria-label="Radius" min={1} max={16} step={0.5} value={radius} onChange={(e) => onRadius(Number(e.target.value))} />
            <span>{`${radius} px`}</span>
          </>
        )}
        {chosen && (
          <>
            <span className="symbol-picker__chosen" title={chosen.name}><Glyph symbol={chosen} color={color} size={20} /></span>
            <span className="symbol-picker__name">{chosen.name}</span>
            <input type="range" aria-label="Glyph size" min={8} max={48} step={1} value={size} onChange={(e) => onChange({ ...chosen, size: Number(e.target.value) })} />
            <span>{`${size} px`}</span>
          </>
        )}
      </div>
      <div className="style-editor__row">
        <span>Glyph font</span>
        <select aria-label="Glyph font" value={fontId} onChange={(e) => setFontId(symbolFont(e.target.value).id)}>
          {SYMBOL_FONTS.map((f) => <option key={f.id} value={f.id}>{f.label}</option>)}
        </select>
        <input type="search" className="symbol-picker__search" aria-label="Search glyphs by name" placeholder="Search glyphs by name" value={search}
          onChange={(e) => setSearch(e.target.value)} />
      </div>
      <div className="symbol-picker__grid" role="group" aria-label={`Glyphs of ${font.label}`}>
        {error ? <p className="style-editor__error" role="alert">{error}</p>
          : !names ? <p className="style-editor__note" role="status">Loading the glyph names…</p>
          : !found.length ? <p className="style-editor__note">No glyph matches.</p>
          : found.map(([name, code]) => (
            <button
              key={name} title={name} aria-label={name}
              className={"symbol-picker__glyph" + (chosen && chosen.font === font.id && chosen.code.toLowerCase() === code ? " is-chosen" : "")}
              onClick={() => onChange({ font: font.id, code, name, size })}
            >
              <Glyph symbol={{ font: font.id, code }} color={color} size={18} />
            </button>
          ))}
      </div>
      <p className="style-editor__note">{`${font.label} · ${font.licence}`}</p>
    </fieldset>
  );
}
