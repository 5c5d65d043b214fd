import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { surveysApi, type LayerInfo } from "../backend";
import { cardModel, cardPlacement, type CardTarget } from "./objectCard";

// Full rows of survey objects, shared by every card of the page.
const rows = new Map<string, Record<string, unknown>>();

async function fullRow(archiveId: string, t: CardTarget): Promise<Record<string, unknown> | null> {
  const key = `${archiveId}/${t.source}/${t.table}/${t.fid}`;
  const hit = rows.get(key);
  if (hit) return hit;
  try {
    const row = await surveysApi.getRow(archiveId, t.table, t.fid, t.source, true);
    if (rows.size > 300) rows.clear();
    rows.set(key, row.properties);
    return row.properties;
  } catch {
    return null;
  }
}

export interface CardProps {
  target: CardTarget;
  x: number;
  y: number;
  mapW: number;
  mapH: number;
  layer: LayerInfo | null;
  color: string;
  /** The vector file's name; null for a survey object. */
  fileName: string | null;
  archiveId: string | null;
  device: string | null;
}

/** The card that shows while the pointer rests on a feature; it never takes pointer events. */
export function ObjectCard(p: CardProps) {
  const box = useRef<HTMLDivElement>(null);
  const [fetched, setFetched] = useState<{ key: string; props: Record<string, unknown> } | null>(null);
  const [height, setHeight] = useState(200);
  const vector = p.fileName !== null;
  const key = `${p.archiveId}/${p.target.source}/${p.target.table}/${p.target.fid}`;

  useEffect(() => {
    if (vector || !p.archiveId) return;
    let live = true;
    void fullRow(p.archiveId, p.target).then((props) => live && props && setFetched({ key, props }));
    return () => {
      live = false;
    };
    // The row is fetched once per object; the target's position changes with the pointer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, vector]);

  const model = cardModel(p.target, p.layer, {
    vector, fileName: p.fileName, device: p.device, fetched: fetched?.key === key ? fetched.props : null,
  });
  // The card goes above the pointer near the map's foot, by its own height.
  useLayoutEffect(() => {
    if (box.current && box.current.offsetHeight !== height) setHeight(box.current.offsetHeight);
  }, [height, model.rows.length, model.description, key]);
  const at = cardPlacement(p.x, p.y, p.mapW, p.mapH, height);
  return (
    <div ref={box} className="object-card" style={{ left: at.left, top: at.top }} data-testid="object-card">
      <div className="object-card__band" style={{ background: p.color }} />
      <div className="object-card__body">
        <strong className="object-card__title">{model.title}</strong>
        <div className="object-card__sub">{model.subtitle}</div>
        {model.description && <p className="object-card__desc">{model.description}</p>}
        {(model.rows.length > 0 || model.location) && (
          <dl className="object-card__rows">
            {model.rows.map(([k, v], i) => [<dt key={`k${i}`}>{k}</dt>, <dd key={`v${i}`}>{v}</dd>])}
            {model.location && [<dt key="lk">Location</dt>, <dd key="lv">{model.location}</dd>]}
          </dl>
        )}
        {model.pictures > 0 && <div className="object-card__pics">{`${model.pictures} ${model.pictures === 1 ? "picture" : "pictures"}`}</div>}
        <div className="object-card__foot">{model.pictures > 0 ? "Click to open the photos and videos" : "Click for every field"}</div>
      </div>
    </div>
  );
}
