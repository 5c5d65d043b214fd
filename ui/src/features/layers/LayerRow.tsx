import { MessageSquare, Paintbrush, ZoomIn } from "lucide-react";
import type { ReactNode } from "react";
import type { LayerInfo, TilesetInfo } from "../../backend";
import { formatCount } from "../../lib/format";
import { Glyph } from "../../components/symbols/Glyph";
import type { SymbolRef } from "../../lib/styles";
import { layerName, layerRowState, layerSwatch, tilesetDetail, tilesetName, tilesetTooltip, type SwatchSpec } from "./rules";

interface Props {
  layer: LayerInfo;
  layerKey: string;
  color: string;
  fill?: string | null;
  symbol?: SymbolRef | null;
  /** A themed table shows its legend instead of one swatch. */
  themed?: boolean;
  zoom: number;
  visible: boolean;
  opacity: number;
  hover: boolean;
  archiveCrs?: string | null;
  hint?: string;
  grip?: ReactNode;
  disabled?: boolean;
  onToggle(): void;
  onOpacity(v: number): void;
  onHover(): void;
  onZoom(): void;
  onStyle?(): void;
  onTable?(): void;
}

export function Swatch({ spec }: { spec: SwatchSpec }) {
  switch (spec.kind) {
    case "glyph":
      return <span className="layers__swatch is-glyph"><Glyph symbol={spec.symbol} color={spec.color} size={13} /></span>;
    case "square":
      return <span className="layers__swatch is-square" style={{ borderColor: spec.border, background: spec.fill }} />;
    default:
      return <span className={`layers__swatch is-${spec.kind}`} style={{ background: spec.color }} />;
  }
}

export function LayerRow(p: Props) {
  const l = p.layer;
  const st = layerRowState(l, p.zoom, p.disabled);
  const name = layerName(l);
  const percent = Math.round(p.opacity * 100);
  const crsBadge = l.crs_code && p.archiveCrs && l.crs_code !== p.archiveCrs;
  return (
    <div className={"layer-row" + (st.dimmed ? " is-dimmed" : "") + (p.grip ? " has-grip" : "")} title={st.tooltip ?? undefined} data-key={p.layerKey}>
      <div className="layer-row__main">
        {p.grip}
        <input type="checkbox" aria-label={`Show ${name}`} checked={p.visible} disabled={!st.checkable} onChange={p.onToggle} />
        {!p.themed && <Swatch spec={layerSwatch(l.geometry_type, p.color, p.fill, p.symbol)} />}
        <span className="layers__label" title={p.hint ?? l.table}>{name}</span>
        {crsBadge && <span className="kit-badge kit-badge--outline" title={l.crs_name ? `${l.crs_name} (${l.crs_code})` : l.crs_code!}>{l.crs_code}</span>}
      </div>
      <div className="layer-row__tools">
        <input
          type="range" min={0} max={100} value={percent} title={`Opacity ${percent}%`} aria-label={`Opacity of ${name}`}
          disabled={!p.visible || !l.mappable || !!p.disabled}
          onChange={(e) => p.onOpacity(Number(e.target.value) / 100)}
        />
        <button
          className={"icon-button" + (p.hover ? " is-on" : "")} onClick={p.onHover} aria-pressed={p.hover}
          title={p.hover ? "Hover tips on; click to turn off" : "Show a tip when the cursor rests on a feature"}
          aria-label={p.hover ? "Hover tips on; click to turn off" : "Show a tip when the cursor rests on a feature"}
        >
          <MessageSquare size={13} />
        </button>
        {p.onStyle && (
          <button className="icon-button" title="Style: outline, fill, symbol, by value" aria-label={`Style of ${name}`} onClick={p.onStyle} data-style-button={p.layerKey}>
            <Paintbrush size={13} />
          </button>
        )}
        <button className="icon-button" title="Zoom to layer" aria-label="Zoom to layer" disabled={!l.bounds} onClick={p.onZoom}>
          <ZoomIn size={13} />
        </button>
        {p.onTable ? (
          <button className="layers__count is-link" title={`${formatCount(l.feature_count)} objects · open the table`} onClick={p.onTable}>
            {formatCount(l.feature_count)}
          </button>
        ) : (
          <span className="layers__count" title={`${formatCount(l.feature_count)} objects`}>{formatCount(l.feature_count)}</span>
        )}
      </div>
    </div>
  );
}

/** One MBTiles file of an archive: shown, hidden and faded by its "tileset:" key. */
export function TilesetRow({ tileset, layerKey, visible, opacity, onToggle, onOpacity, onZoom }: {
  tileset: TilesetInfo;
  layerKey: string;
  visible: boolean;
  opacity: number;
  onToggle(): void;
  onOpacity(v: number): void;
  onZoom(): void;
}) {
  const name = tilesetName(tileset);
  const percent = Math.round(opacity * 100);
  return (
    <div className="layer-row tileset-row" title={tilesetTooltip(tileset)} data-key={layerKey}>
      <div className="layer-row__main">
        <input type="checkbox" aria-label={`Show ${name}`} checked={visible} onChange={onToggle} />
        <span className="layers__swatch is-square" style={{ borderColor: "#9ca3af", background: "#9ca3af33" }} />
        <span className="layers__label">{name}</span>
        <span className="layers__count">{tilesetDetail(tileset)}</span>
      </div>
      <div className="layer-row__tools">
        <input
          type="range" min={0} max={100} value={percent} title={`Opacity ${percent}%`} aria-label={`Opacity of ${name}`}
          disabled={!visible} onChange={(e) => onOpacity(Number(e.target.value) / 100)}
        />
        <button className="icon-button" title="Zoom to dataset" aria-label="Zoom to dataset" disabled={!tileset.info?.bounds} onClick={onZoom}>
          <ZoomIn size={13} />
        </button>
      </div>
    </div>
  );
}
