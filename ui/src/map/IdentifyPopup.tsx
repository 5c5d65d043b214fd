import type { Map as MlMap } from "maplibre-gl";
import { ArrowLeft, Table2, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { BackupInfo, IdentifyHit, LayerInfo, MediaItem } from "../backend";
import { MediaThumbnail } from "../components/shell/MediaThumbnail";
import { MediaViewer } from "../components/shell/MediaViewer";
import { hitFoot, hitLine, hitRows, popupPlace } from "./identify";
import type { Selection } from "../state/selection";
import "./IdentifyPopup.css";

interface Props {
  map: MlMap;
  at: [number, number];
  hits: IdentifyHit[];
  archive: BackupInfo | null;
  /** Layers of the open vector files, looked up by session id and table. */
  vectorLayer(source: string, table: string): LayerInfo | null;
  /** The archive's media list once known (asked for when a survey object shows). */
  media: MediaItem[] | null;
  onNeedMedia(archiveId: string): void;
  onClose(): void;
  onSelect(key: Selection): void;
  onOpenAttributes(key: Selection): void;
}

const keyOf = (h: IdentifyHit): Selection => ({ source: h.source, table: h.table, fid: h.fid });
const title = (h: IdentifyHit) => (h.title && h.title.trim() ? h.title : `#${h.fid}`);

/** What a click hit: a single hit opens in its details, several as a list first. */
export function IdentifyPopup({ map, at, hits, archive, vectorLayer, media, onNeedMedia, onClose, onSelect, onOpenAttributes }: Props) {
  const [chosen, setChosen] = useState<number | null>(hits.length === 1 ? 0 : null);
  const [viewing, setViewing] = useState<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  // The popup follows the map and its own size (a list becomes details,
  // thumbnails arrive), so it is placed outside React's renders.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const place = () => {
      const c = map.getContainer();
      const p = map.project(at);
      const { left, top } = popupPlace(p.x, p.y, c.clientWidth, c.clientHeight, el.offsetWidth, el.offsetHeight);
      el.style.left = `${left}px`;
      el.style.top = `${top}px`;
    };
    place();
    const resized = new ResizeObserver(place);
    resized.observe(el);
    map.on("move", place);
    map.on("resize", place);
    return () => {
      resized.disconnect();
      map.off("move", place);
      map.off("resize", place);
    };
  }, [map, at]);
  useEffect(() => {
    if (hits.length === 1 && hits[0]) onSelect(keyOf(hits[0]));
    // A new set of hits is a new popup (keyed by the caller); select once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const layerOf = (h: IdentifyHit) =>
    archive?.layers.find((l) => l.source === h.source && l.table === h.table) ?? vectorLayer(h.source, h.table);
  const hit = chosen !== null ? hits[chosen] : undefined;
  const own = hit && archive && hits.some((h) => h === hit) && archive.layers.some((l) => l.source === hit.source && l.table === hit.table);
  const items = own && media ? media.filter((m) => m.source === hit.source && m.table === hit.table && m.fid === hit.fid) : [];
  const wanted = own && !media ? archive.id : null;
  useEffect(() => {
    if (wanted) onNeedMedia(wanted);
  }, [wanted, onNeedMedia]);
  return (
    <div className="identify-popup" ref={box} data-testid="identify"
      onMouseDown={(e) => e.stopPropagation()}>
      <header className="identify-popup__head">
        {hit && hits.length > 1 && (
          <button className="icon-button" title="Back to the list" aria-label="Back to the list" onClick={() => setChosen(null)}>
            <ArrowLeft size={14} />
          </button>
        )}
        <strong>{hit ? title(hit) : `${hits.length} features here`}</strong>
        <button className="icon-button identify-popup__close" title="Close (Esc)" aria-label="Close (Esc)" onClick={onClose}>
          <X size={14} />
        </button>
      </header>
      {!hit ? (
        <ul className="identify-popup__list">
          {hits.map((h, i) => (
            <li key={`${h.source}:${h.table}:${h.fid}`} data-table={h.table} data-fid={h.fid}>
              <button onClick={() => { setChosen(i); onSelect(keyOf(h)); }}>
                <span>{title(h)}</span>
                <span className="identify-popup__meta">{hitLine(h, layerOf(h))}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <div className="identify-popup__detail" data-table={hit.table} data-fid={hit.fid}>
          <button className="button" onClick={() => { onClose(); onOpenAttributes(keyOf(hit)); }}>
            <Table2 size={14} aria-hidden /> Open in attributes
          </button>
          {items.length > 0 && archive && (
            <div className="identify-popup__media">
              {items.map((m, i) => (
                <button key={`${m.path ?? m.text}:${i}`} onClick={() => setViewing(i)}>
                  <MediaThumbnail item={m} archiveId={archive.id} />
                </button>
              ))}
            </div>
          )}
          {viewing !== null && archive && (
            <MediaViewer items={items} index={viewing} archiveId={archive.id} files={archive.files}
              onIndex={setViewing} onClose={() => setViewing(null)} />
          )}
          <dl className="identify-popup__rows">
            {hitRows(hit, layerOf(hit), archive?.crs ?? null, archive?.device ?? null).map(([k, v], i) => [
              <dt key={`k${i}`}>{k}</dt>, <dd key={`v${i}`}>{v}</dd>,
            ])}
          </dl>
          <div className="identify-popup__foot">{hitFoot(hit)}</div>
        </div>
      )}
    </div>
  );
}
