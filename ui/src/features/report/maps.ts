// Report maps: basemap pictures from the public OpenStreetMap tiles (fetched
// by the page, at most 48 a picture, each tile once per build phase) and the
// map box that draws a layer's or an object's geometry over one.

import { fitWindow, mercator, objectWindow, planMapPicture, acrossText, type BasemapPicture, type MapWindow, type TilePlan } from "./layout";
import { OSM_CREDIT, osmTileUrl } from "./osm";
import { safeColor } from "../../lib/colors";
import type { ReportData, ReportObject } from "./gather";
import { COLOURS, type ReportPage } from "./page";
import { numberDisc } from "./primitives";

/** Turns a tile plan into a JPEG: the page's canvas, or nothing where there is none. */
export type PictureMaker = (plan: TilePlan, tile: (x: number, y: number) => Promise<ImageBitmap | null>) => Promise<string | null>;

export class TileCache {
  private pending = new Map<string, Promise<ImageBitmap | null>>();
  constructor(private fetchTile: (url: string) => Promise<ImageBitmap | null>) {}
  get(z: number, x: number, y: number) {
    const url = osmTileUrl(z, x, y);
    let p = this.pending.get(url);
    if (!p) {
      // A failed tile stays failed for the cache's life: no retries.
      p = this.fetchTile(url).catch(() => null);
      this.pending.set(url, p);
    }
    return p;
  }
  clear() {
    this.pending.clear();
  }
}

/** Tiles fetched in CORS mode: an opaque answer would taint the canvas and lose every picture. */
export async function fetchTileBitmap(url: string): Promise<ImageBitmap | null> {
  const r = await fetch(url, { mode: "cors", credentials: "omit" });
  if (!r.ok) return null;
  return createImageBitmap(await r.blob());
}

export const canvasPicture: PictureMaker = async (plan, tile) => {
  const canvas = document.createElement("canvas");
  canvas.width = plan.width;
  canvas.height = plan.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.fillStyle = "#E9EFEF";
  ctx.fillRect(0, 0, plan.width, plan.height);
  const bitmaps = await Promise.all(plan.tiles.map((t) => tile(t.x, t.y)));
  let drawn = 0;
  bitmaps.forEach((b, i) => {
    if (!b) return;
    ctx.drawImage(b, plan.tiles[i].dx, plan.tiles[i].dy);
    drawn++;
  });
  if (!drawn) return null;
  try {
    return canvas.toDataURL("image/jpeg", 0.85);
  } catch {
    return null;
  }
};

export function objectCoordinates(o: Pick<ReportObject, "geometry" | "position">): [number, number][] {
  const out: [number, number][] = [];
  const g = o.geometry as { type?: string; coordinates?: unknown } | null;
  const walk = (c: unknown) => {
    if (!Array.isArray(c)) return;
    if (typeof c[0] === "number" && typeof c[1] === "number") out.push([c[0], c[1]]);
    else for (const x of c) walk(x);
  };
  if (g && g.type !== "GeometryCollection") walk(g.coordinates);
  if (!out.length && o.position) out.push(o.position);
  return out;
}

async function picture(win: MapWindow | null, widthMm: number, cache: TileCache, make: PictureMaker): Promise<BasemapPicture | null> {
  if (!win) return null;
  const plan = planMapPicture(win, widthMm);
  if (!plan) return null;
  const dataUrl = await make(plan, (x, y) => cache.get(plan.zoom, x, y));
  return dataUrl ? { dataUrl, width: plan.width, height: plan.height, window: win } : null;
}

type Progress = (message: string, fraction: number) => void;
const declared = (d: ReportData) => d.layers.filter((l) => l.layer.fields.length > 0);

export async function fetchLayerMaps(d: ReportData, contentW: number, cache: TileCache, make: PictureMaker, progress: Progress) {
  cache.clear();
  const layers = declared(d);
  for (const [i, l] of layers.entries()) {
    progress(`Fetching the map of ${l.layer.display_name || l.layer.table}…`, 0.4 + (0.05 * i) / layers.length);
    const win = fitWindow(l.objects.flatMap(objectCoordinates), contentW / 70);
    const pic = await picture(win, contentW, cache, make).catch(() => null);
    if (pic) d.basemaps.set(l.layer.table, pic);
  }
}

export async function fetchObjectMaps(d: ReportData, contentW: number, cache: TileCache, make: PictureMaker, progress: Progress) {
  cache.clear();
  const all = declared(d).flatMap((l) => l.objects.map((o) => [l.layer.table, o] as const));
  for (const [i, [table, o]] of all.entries()) {
    if (i % 5 === 0) progress(`Fetching the map of object ${i + 1} of ${all.length}…`, 0.4 + (0.05 * i) / all.length);
    const win = objectWindow(objectCoordinates(o), (contentW - 7) / 60);
    const pic = await picture(win, contentW - 7, cache, make).catch(() => null);
    if (pic) d.basemaps.set(`${table}/${o.fid}`, pic);
  }
  cache.clear();
}

export function reportMap(
  p: ReportPage,
  objects: readonly ReportObject[],
  x: number,
  y: number,
  w: number,
  h: number,
  pic: BasemapPicture | null,
  o: { single?: boolean; colour?: string | null } = {},
) {
  const doc = p.doc;
  const colour = safeColor(o.colour ?? null, COLOURS.primary);
  const coords = objects.flatMap(objectCoordinates);
  const win = pic?.window ?? (o.single && objects.length === 1 ? objectWindow(coords, w / h) : fitWindow(coords, w / h));
  let drawnPicture = false;
  if (pic) {
    doc.setFillColor("#FFFFFF");
    doc.rect(x, y, w, h, "F");
    try {
      doc.saveGraphicsState();
      doc.setGState(doc.GState({ opacity: 0.6 }));
      doc.rect(x, y, w, h, null);
      doc.clip();
      doc.discardPath();
      doc.addImage(pic.dataUrl, "JPEG", x, y, w, h, undefined, "FAST");
      drawnPicture = true;
    } catch {
      drawnPicture = false;
    } finally {
      doc.restoreGraphicsState();
    }
  }
  if (!drawnPicture) {
    doc.setFillColor("#F6F8F8");
    doc.rect(x, y, w, h, "F");
    doc.setDrawColor("#E4EAEB");
    doc.setLineWidth(0.1);
    for (let gx = x + 10; gx < x + w; gx += 10) doc.line(gx, y, gx, y + h);
    for (let gy = y + 10; gy < y + h; gy += 10) doc.line(x, gy, x + w, gy);
  }
  doc.setDrawColor(COLOURS.rule);
  doc.setLineWidth(0.15);
  doc.rect(x, y, w, h);
  if (!win) {
    p.font("normal", 7, COLOURS.muted);
    p.text("No positions in this layer", x + 3, y + h / 2);
    return;
  }
  const proj = ([lon, lat]: [number, number]): [number, number] => {
    const [mx, my] = mercator(lon, lat);
    return [x + ((mx - win.x0) * w) / (win.x1 - win.x0), y + ((win.y1 - my) * h) / (win.y1 - win.y0)];
  };
  doc.saveGraphicsState();
  doc.rect(x, y, w, h, null);
  doc.clip();
  doc.discardPath();
  doc.setLineJoin("round");
  doc.setLineCap("round");
  const stroke = (pts: [number, number][], width: number, closed: boolean) => {
    if (pts.length < 2) return;
    const seg = pts.slice(1).map((q, i) => [q[0] - pts[i][0], q[1] - pts[i][1]]);
    doc.setLineWidth(width + (o.single ? 0.7 : 0.35));
    doc.setDrawColor("#FFFFFF");
    doc.lines(seg, pts[0][0], pts[0][1], [1, 1], "S", closed);
    doc.setLineWidth(width);
    doc.setDrawColor(colour);
    doc.lines(seg, pts[0][0], pts[0][1], [1, 1], "S", closed);
  };
  const drawGeometry = (g: { type?: string; coordinates?: unknown; geometries?: unknown[] } | null) => {
    if (!g) return;
    const rings = (c: unknown) => (c as [number, number][][]).map((r) => r.map(proj));
    if (g.type === "Polygon" || g.type === "MultiPolygon") {
      const polys = g.type === "Polygon" ? [g.coordinates] : (g.coordinates as unknown[]);
      for (const poly of polys) {
        for (const ring of rings(poly)) {
          if (ring.length < 3) continue;
          const seg = ring.slice(1).map((q, i) => [q[0] - ring[i][0], q[1] - ring[i][1]]);
          doc.saveGraphicsState();
          doc.setGState(doc.GState({ opacity: o.single ? 0.3 : 0.25 }));
          doc.setFillColor(colour);
          doc.lines(seg, ring[0][0], ring[0][1], [1, 1], "F", true);
          doc.restoreGraphicsState();
          stroke(ring, o.single ? 0.55 : 0.35, true);
        }
      }
    } else if (g.type === "LineString" || g.type === "MultiLineString") {
      const lines = g.type === "LineString" ? [g.coordinates] : (g.coordinates as unknown[]);
      for (const l of lines) stroke((l as [number, number][]).map(proj), o.single ? 0.9 : 0.7, false);
    } else if (g.type === "GeometryCollection") for (const m of g.geometries ?? []) drawGeometry(m as typeof g);
  };
  for (const ob of objects) drawGeometry(ob.geometry as never);
  objects.forEach((ob, i) => {
    if (!ob.position) return;
    const [px, py] = proj(ob.position);
    const t = (ob.geometry as { type?: string } | null)?.type;
    if (o.single) {
      if (t && t !== "Point" && t !== "MultiPoint") return;
      doc.setFillColor(colour);
      doc.setDrawColor("#FFFFFF");
      doc.setLineWidth(0.6);
      doc.circle(px, py, 2, "FD");
      doc.setFillColor("#FFFFFF");
      doc.circle(px, py, 0.6, "F");
    } else {
      doc.setDrawColor("#FFFFFF");
      doc.setLineWidth(0.25);
      doc.setFillColor(COLOURS.accent);
      doc.circle(px, py, 2.2, "FD");
      numberDisc(p, i + 1, px, py, 2.2);
    }
  });
  doc.restoreGraphicsState();
  const n = objects.length;
  const caption = `${n} ${n === 1 ? "object" : "objects"} · north up · ${acrossText(win)} · ${drawnPicture ? OSM_CREDIT : "schematic"}`;
  p.font("normal", 5.5, COLOURS.muted);
  const cw = p.textW(caption) + 2;
  doc.saveGraphicsState();
  doc.setGState(doc.GState({ opacity: 0.8 }));
  doc.setFillColor("#FFFFFF");
  doc.rect(x + w - cw, y + h - 3.4, cw, 3.4, "F");
  doc.restoreGraphicsState();
  p.font("normal", 5.5, COLOURS.muted);
  p.text(caption, x + w - 1, y + h - 3.4 + 0.7, "right");
}
