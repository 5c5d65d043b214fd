import { ChevronLeft, ChevronRight, Film, Image as ImageIcon, PanelRightClose, PanelRightOpen, X, ZoomIn } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import type { IdentifyHit, MediaItem } from "../../backend";
import { MediaThumbnail } from "../../components/shell/MediaThumbnail";
import { MediaViewer } from "../../components/shell/MediaViewer";
import { fileNameOf, mediaByField, objectMedia } from "../../lib/media";
import { plural } from "../../lib/format";
import type { VectorLayerEntry } from "../../state/documents";
import { thumbnailSrc } from "../survey-info/rules";
import { attributes, cellValue, firstGroup, groupHits, layerName, mediaRootOf, positionLine, wrap, type Section } from "./rules";
import "./ObjectPanel.css";

interface Props {
  hits: IdentifyHit[];
  layers: VectorLayerEntry[];
  fileNames: Record<string, string>;
  /** The sessions whose files have a media folder beside them. */
  mediaSessions: ReadonlySet<string>;
  open: boolean;
  width: number;
  onToggle(): void;
  onStartResize(e: React.PointerEvent): void;
  onClose(): void;
  onCurrent(hit: IdentifyHit | null): void;
  onZoomTo(hit: IdentifyHit): void;
}

function StructuredSection({ s }: { s: Section }) {
  if (s.kind === "chips") {
    return (
      <section className="object-panel__section">
        <h4>{`${s.label} · ${s.count}`}</h4>
        <div className="object-panel__chips">{s.items.map((t, i) => <span key={i} className="kit-badge kit-badge--outline">{t}</span>)}</div>
      </section>
    );
  }
  if (s.kind === "object") {
    return (
      <section className="object-panel__section">
        <h4>{s.label}</h4>
        <table className="object-panel__attrs"><tbody>
          {s.entries.map(([k, v]) => (
            <tr key={k}><th>{k}</th><td className={typeof v === "number" ? "is-mono" : undefined}>{cellValue(k, v)}</td></tr>
          ))}
        </tbody></table>
      </section>
    );
  }
  return (
    <section className="object-panel__section">
      <h4>{`${s.label} · ${s.count}`}</h4>
      <div className="object-panel__scroll">
        <table className="object-panel__list">
          <thead><tr>{s.thumbs && <th />}{s.columns.map((c) => <th key={c}>{c}</th>)}</tr></thead>
          <tbody>
            {s.rows.map((r, i) => {
              const thumb = typeof r.thumb === "string" ? thumbnailSrc(r.thumb) : null;
              return (
                <tr key={i}>
                  {s.thumbs && <td>{thumb && <img src={thumb} alt="" width={32} height={32} />}</td>}
                  {s.columns.map((c) => <td key={c} title={r[c] == null ? "" : typeof r[c] === "object" ? JSON.stringify(r[c]) : String(r[c])}>{cellValue(c, r[c])}</td>)}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </section>
  );
}

/** The object's photos and videos by field, as tiles that open the viewer; `root` serves their files. */
function MediaSection({ items, root }: { items: MediaItem[]; root: string | null }) {
  const [viewing, setViewing] = useState<number | null>(null);
  if (!items.length) return null;
  return (
    <>
      {mediaByField(items).map((g) => {
        const first = g.items[0]!.item;
        const Icon = first.kind === "video" ? Film : ImageIcon;
        return (
          <section key={g.field ?? ""} className="object-panel__section" data-testid="object-media">
            <h4 className="object-panel__media-head">
              <Icon size={13} aria-hidden />
              {`${first.field_label || (first.kind === "video" ? "Videos" : "Photos")} · ${g.items.length}`}
            </h4>
            <div className="object-panel__tiles">
              {g.items.map(({ item, index }) => {
                const name = item.path ? fileNameOf(item.path) : item.text ?? "";
                return (
                  <button key={index} className="object-panel__tile" title={item.path ?? item.text ?? ""} onClick={() => setViewing(index)}>
                    <MediaThumbnail item={item} archiveId={root} />
                    <span className="object-panel__tile-caption">{name}</span>
                  </button>
                );
              })}
            </div>
          </section>
        );
      })}
      {viewing !== null && (
        <MediaViewer items={items} index={viewing} archiveId={root} files={null} onIndex={setViewing} onClose={() => setViewing(null)} />
      )}
    </>
  );
}

export function ObjectPanel(p: Props) {
  const groups = useMemo(() => groupHits(p.hits, p.layers), [p.hits, p.layers]);
  const [groupKey, setGroupKey] = useState<string | null>(() => firstGroup(groups, p.hits));
  const [index, setIndex] = useState(0);

  const group = groups.find((g) => g.key === groupKey) ?? groups[0] ?? null;
  const i = group ? wrap(index, group.hits.length) : 0;
  const hit = group?.hits[i] ?? null;

  useEffect(() => {
    p.onCurrent(hit);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hit]);

  if (!p.open) {
    return (
      <aside className="object-panel is-collapsed" data-testid="object-panel">
        <button className="icon-button" title="Show the object panel" aria-label="Show the object panel" onClick={p.onToggle}><PanelRightOpen size={16} /></button>
        <span className="object-panel__vertical">{plural(p.hits.length, "object", "objects")}</span>
      </aside>
    );
  }
  const attrs = hit && group ? attributes(hit.properties, group.entry.layer) : null;
  const fileName = group ? p.fileNames[group.entry.sessionId] ?? "" : "";
  return (
    <aside className="object-panel" style={{ width: p.width }} data-testid="object-panel" aria-label="Object">
      <div className="object-panel__resize" title="Drag to resize" onPointerDown={p.onStartResize} />
      <header className="object-panel__head">
        <h3>Object</h3>
        <span className="kit-badge kit-badge--secondary">{`${p.hits.length} found`}</span>
        <span className="object-panel__spacer" />
        <button className="icon-button" title="Collapse the panel" aria-label="Collapse the panel" onClick={p.onToggle}><PanelRightClose size={15} /></button>
        <button className="icon-button" title="Close" aria-label="Close" onClick={p.onClose}><X size={15} /></button>
      </header>
      <div className="object-panel__body">
        {!hit || !group ? (
          <p className="object-panel__empty">Click the map to see what the visible vector layers have there.</p>
        ) : (
          <>
            {groups.length > 1 ? (
              <label className="object-panel__layer">
                <span>Layer</span>
                <select aria-label="Layer" value={group.key} onChange={(e) => { setGroupKey(e.target.value); setIndex(0); }}>
                  {groups.map((g) => <option key={g.key} value={g.key}>{`${layerName(g.entry.layer)} (${g.hits.length})`}</option>)}
                </select>
              </label>
            ) : (
              <div className="object-panel__layer" title={`${fileName} / ${group.entry.table}`}>
                <span className="layers__swatch" style={{ background: group.entry.style.color }} />
                <strong>{layerName(group.entry.layer)}</strong>
                <span className="object-panel__muted">{fileName}</span>
              </div>
            )}
            <div className="object-panel__nav">
              <button className="icon-button" aria-label="Previous object" title="Previous object" disabled={group.hits.length < 2} onClick={() => setIndex(wrap(i - 1, group.hits.length))}><ChevronLeft size={15} /></button>
              <span data-testid="object-counter">{`${i + 1} / ${group.hits.length}`}</span>
              <button className="icon-button" aria-label="Next object" title="Next object" disabled={group.hits.length < 2} onClick={() => setIndex(wrap(i + 1, group.hits.length))}><ChevronRight size={15} /></button>
            </div>
            <div className="object-panel__title">
              <strong>{hit.title || `#${hit.fid}`}</strong>
              <span className="object-panel__muted" data-testid="object-position">{positionLine(hit)}</span>
              <button className="kit-button kit-button--ghost" disabled={hit.lon === null} onClick={() => p.onZoomTo(hit)}>
                <ZoomIn size={13} /> Zoom to the object
              </button>
            </div>
            <MediaSection
              key={`${hit.source}:${hit.table}:${hit.fid}`}
              items={objectMedia({ source: hit.source, table: hit.table, fid: hit.fid, label: hit.title || null, properties: hit.properties, lon: hit.lon, lat: hit.lat }, group.entry.layer)}
              root={mediaRootOf(hit, p.mediaSessions)}
            />
            <section className="object-panel__section">
              <h4>Attributes</h4>
              <table className="object-panel__attrs"><tbody>
                {hit.lat !== null && hit.lon !== null && (
                  <tr><th>WGS 84</th><td className="is-mono">{`${hit.lat.toFixed(6)}, ${hit.lon.toFixed(6)}`}</td></tr>
                )}
                {attrs!.plain.map((a) => (
                  <tr key={a.column}><th title={a.column}>{a.label}</th><td className={a.numeric ? "is-mono" : undefined}>{a.value}</td></tr>
                ))}
              </tbody></table>
            </section>
            {attrs!.sections.map((s, k) => <StructuredSection key={k} s={s} />)}
          </>
        )}
      </div>
    </aside>
  );
}
