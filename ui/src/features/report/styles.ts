// The report body after its summary: the sections every style shares (layer
// loop, plain layer table, layer heading, loose media) and the styles' own
// layer layouts.

import type { MediaItem } from "../../backend";
import { lh } from "../../lib/reportLayout";
import { surveyTableColor } from "../../lib/colors";
import { displayName, type Progress, type ReportData, type ReportLayer, type ReportObject } from "./gather";
import { reportMap } from "./maps";
import { COLOURS, type ReportPage } from "./page";
import {
  continued, fieldEntries, fieldGrid, gallery, galleryRows, gridHeight, keepTogether, mediaTable, paintSegments,
  partTables, placesWhole, trackSegments, type GalleryOptions,
} from "./primitives";
import { countText, dateTimeText, mediaCountText, positionText, timeOfDay, type ReportField } from "./values";

const plural = (n: number, one: string, many: string) => `${countText(n)} ${n === 1 ? one : many}`;
const metaLine = (parts: (string | null | undefined)[]) => parts.filter((x) => x && x !== "-").join(" · ");
const withoutCaptured = (fields: readonly ReportField[]) => fields.filter((f) => f.column !== "__captured");

export interface MediaGroup {
  label: string;
  kind: string;
  items: MediaItem[];
}

/** An object's media by the layer's media fields, in the layer's order; empty groups left out. */
export function mediaGroups(l: ReportLayer, o: ReportObject): MediaGroup[] {
  const groups = l.layer.media_fields
    .map((f) => ({ label: f.label || f.id, kind: f.kind, items: o.media.filter((m) => m.field === f.id) }))
    .filter((g) => g.items.length > 0);
  const known = new Set(l.layer.media_fields.map((f) => f.id));
  const rest = o.media.filter((m) => !known.has(m.field ?? ""));
  if (rest.length) groups.push({ label: rest[0].field_label || "Photos and videos", kind: rest[0].kind, items: rest });
  return groups;
}

/** "<seq>/<count> · <time>", the parts that are present. */
const seqCaption = (group: MediaGroup) => (m: MediaItem) => metaLine([`${m.seq}/${group.items.length}`, timeOfDay(m.captured_at)]);

// ------------------------------------------------------------------ shared sections

function layerHeading(p: ReportPage, n: number, l: ReportLayer, note?: string, suffix = "") {
  const geom = l.layer.geometry_type || l.layer.data_type;
  const m = l.layer.media_fields.length;
  const sub = [
    geom,
    `${plural(l.objects.length, "object", "objects")} in capture order`,
    `${countText(l.fields.length)} fields`,
    plural(m, "media field", "media fields"),
  ];
  if (note) sub.push(note);
  p.layerHead(`${n}. ${displayName(l.layer)}${suffix}`, sub.join(" · "));
}

export function plainLayerTable(p: ReportPage, n: number, l: ReportLayer) {
  p.newPage();
  const geom = l.layer.geometry_type || l.layer.data_type;
  p.layerHead(`${n}. ${displayName(l.layer)}`, `${geom} · ${plural(l.objects.length, "row", "rows")} in capture order`);
  const fields = l.timeColumn ? withoutCaptured(l.fields) : l.fields;
  const cols = [
    ...(l.timeColumn ? [{ title: "Captured", cell: (r: number) => dateTimeText(l.objects[r].when) }] : []),
    ...fields.map((f) => ({ title: f.label, cell: (r: number) => fieldEntries(l.objects[r], [f])[0].value })),
  ];
  const max = p.contentW > 200 ? 12 : 8;
  partTables(
    p,
    [{ title: "ID", width: 14, cell: (r) => `#${l.objects[r].fid}` }],
    cols,
    l.objects.length,
    max,
    7.5,
    cols.length > max ? (i, k, a, b) => `Part ${i} of ${k} · ${a} to ${b}` : undefined,
  );
}

export function looseSection(p: ReportPage, n: number, loose: readonly MediaItem[]) {
  if (!loose.length) return;
  p.newPage();
  p.layerHead(`${n}. Photos and videos not held by an object`, `Point · ${plural(loose.length, "item", "items")} · from the photos and videos tables`);
  const at = (r: number) => loose[r];
  mediaTable(
    p,
    [
      { title: "ID", width: 16, key: true, cell: (r) => `${at(r).kind === "video" ? "Video" : "Photo"} ${at(r).fid}` },
      { title: "Captured", width: 22, cell: (r) => dateTimeText(at(r).captured_at) || "-" },
      { title: "Name", cell: (r) => at(r).label || at(r).text || "-" },
      { title: "Description", cell: (r) => at(r).description || "-" },
      { title: "Tags", cell: (r) => at(r).tags || "" },
      { title: "Position", cell: (r) => (at(r).lat != null && at(r).lon != null ? positionText([at(r).lon!, at(r).lat!]) : "-") },
      { title: "Heading", cell: (r) => (at(r).heading != null ? `${Math.round(at(r).heading!)}°` : "-") },
      { title: "Media", width: 63, across: 1, media: (r) => [at(r)] },
    ],
    loose.length,
    { fontSize: 7.5, cellPadding: 1.2 },
  );
}

// ------------------------------------------------------------------ cards and map cards

function cardLayer(p: ReportPage, d: ReportData, n: number, l: ReportLayer, withMap: boolean) {
  p.startLayer();
  layerHeading(p, n, l);
  const colour = surveyTableColor(l.layer.table, l.layer.colour, null);
  for (const o of l.objects) card(p, d, l, o, withMap, colour);
}

function card(p: ReportPage, d: ReportData, l: ReportLayer, o: ReportObject, withMap: boolean, colour: string) {
  const cw = p.contentW;
  const innerX = p.margin + 4;
  const innerW = cw - 7;
  const headH = lh(11) + 1.5;
  const mapH = withMap ? 63 : 0;
  const entries = fieldEntries(o, l.fields);
  const groups = mediaGroups(l, o);
  const sideFieldsW = innerW - 106;
  const sideCols = sideFieldsW >= 100 ? 2 : 1;
  const sideGallery = (x: number): GalleryOptions => ({ x, width: 100, across: 2, gap: 2, caption: () => "x", captionLines: 1 });
  const groupHeight = (gs: MediaGroup[], g: (x: number) => GalleryOptions) =>
    gs.reduce((h, grp) => h + lh(7) + 0.5 + galleryRows(grp.items.length, g(0)), 0);
  const sideFieldsH = gridHeight(p, entries, { x: innerX, width: sideFieldsW, columns: sideCols });
  const sideMediaH = groupHeight(groups, sideGallery);
  const stackCols = innerW >= 250 ? 3 : 2;
  const stackAcross = Math.max(2, Math.round(innerW / 58));
  const stackGallery = (x: number): GalleryOptions => ({ x, width: innerW, across: stackAcross, gap: 2, caption: () => "x", captionLines: 1 });
  const stackFieldsH = gridHeight(p, entries, { x: innerX, width: innerW, columns: stackCols, labelW: 30 });
  const stackMediaH = groups.length ? groupHeight(groups, stackGallery) : lh(7.5) + 1;
  const sideCardH = 2.5 + headH + mapH + Math.max(sideFieldsH, sideMediaH) + 2.5;
  const side = groups.length > 0 && sideFieldsH <= sideMediaH + 25 && placesWhole(p, sideCardH);
  if (side) keepTogether(p, sideCardH, sideCardH);
  else {
    const stackH = 2.5 + headH + mapH + stackFieldsH + stackMediaH + 2.5;
    keepTogether(p, stackH, 2.5 + headH + mapH + Math.min(stackFieldsH, 4 * (lh(7.5) + 1.6)));
  }
  const title = `#${o.fid} ${o.title}`;
  const segments = trackSegments(
    p,
    () => {
      p.y += 2.5;
      // Head: code, title cut to one line, meta right-aligned.
      const top = p.y;
      p.font("normal", 7.5, COLOURS.muted);
      const meta = metaLine([dateTimeText(o.when), positionText(o.position), o.media.length ? mediaCountText(o.media) : ""]);
      const metaW = Math.min(p.textW(meta), innerW * 0.5);
      p.text(p.cut(meta, metaW + 0.1), p.margin + cw - 3, top + 0.8, "right");
      p.font("bold", 11, COLOURS.primary);
      const code = `#${o.fid}`;
      p.text(code, innerX, top);
      const codeW = p.textW(code);
      p.font("bold", 10, COLOURS.text);
      p.text(p.cut(o.title, Math.max(20, innerW - codeW - 3 - metaW - 4)), innerX + codeW + 3, top + 0.3);
      p.y = top + headH;
      p.doc.setDrawColor(COLOURS.rule);
      p.doc.setLineWidth(0.15);
      p.doc.line(innerX, p.y, innerX + innerW, p.y);
      p.y += 1;
      if (withMap) {
        reportMap(p, [o], innerX, p.y, innerW, 60, d.basemaps.get(`${l.layer.table}/${o.fid}`) ?? null, { single: true, colour });
        p.y += 63;
      }
      if (side) {
        const start = p.y;
        fieldGrid(p, entries, { x: innerX, width: sideFieldsW, columns: sideCols });
        const fieldsEnd = p.y;
        p.y = start;
        const mx = p.margin + cw - 3 - 100;
        for (const g of groups) {
          p.h4(`${g.label} (${g.items.length})`, mx);
          gallery(p, g.items, { ...sideGallery(mx), caption: seqCaption(g) });
        }
        p.y = Math.max(p.y, fieldsEnd);
      } else {
        fieldGrid(p, entries, { x: innerX, width: innerW, columns: stackCols, labelW: 30 });
        if (!groups.length) {
          p.font("normal", 7.5, COLOURS.muted);
          p.text("No photos or videos", innerX, p.y);
          p.y += lh(7.5) + 1;
        }
        for (const g of groups) {
          p.ensure(lh(7) + 0.5 + galleryRows(1, stackGallery(innerX)));
          p.h4(`${g.label} (${g.items.length})`, innerX);
          gallery(p, g.items, { ...stackGallery(innerX), caption: seqCaption(g) });
        }
      }
      p.y += 2.5;
    },
    () => {
      p.y += 2.5;
      continued(p, title, innerX);
    },
  );
  paintSegments(p, segments, (s) => {
    p.doc.setFillColor(COLOURS.primary);
    p.doc.rect(p.margin, s.top, 1, s.bottom - s.top, "F");
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.rect(p.margin, s.top, cw, s.bottom - s.top);
  });
  p.y += 4;
}

// ------------------------------------------------------------------ the loop

type LayerLayout = (p: ReportPage, d: ReportData, n: number, l: ReportLayer) => void;

const LAYOUTS: Record<string, LayerLayout> = {
  cards: (p, d, n, l) => cardLayer(p, d, n, l, false),
  "map-cards": (p, d, n, l) => cardLayer(p, d, n, l, true),
};

export function layoutStyle(style: string, p: ReportPage, d: ReportData, progress: Progress) {
  const layout = LAYOUTS[style] ?? LAYOUTS.cards;
  const n = d.layers.length;
  d.layers.forEach((l, i) => {
    progress(`Laying out ${displayName(l.layer)}…`, 0.45 + (0.45 * i) / Math.max(1, n));
    if (l.layer.fields.length === 0) plainLayerTable(p, i + 1, l);
    else layout(p, d, i + 1, l);
  });
  looseSection(p, n + 1, d.loose);
}
