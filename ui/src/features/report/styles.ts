// The report body after its summary: the sections every style shares (layer
// loop, plain layer table, layer heading, loose media) and the styles' own
// layer layouts.

import type { MediaItem } from "../../backend";
import { columnParts, lh } from "../../lib/reportLayout";
import { surveyTableColor } from "../../lib/colors";
import { displayName, type Progress, type ReportData, type ReportLayer, type ReportObject } from "./gather";
import { reportMap } from "./maps";
import { COLOURS, type ReportPage } from "./page";
import {
  continued, fieldEntries, fieldGrid, flowColumns, gallery, galleryRows, gridHeight, keepTogether, mediaTable, mediaTile, paintSegments,
  partTables, placesWhole, trackSegments, underline, type GalleryOptions, checkBox, chips, galleryRow, keyBand, numberDisc,
  ratingDots, ratingValue,
} from "./primitives";
import {
  countText, dateTimeText, dayText, durationText, isTrue, mediaCountText, mediaTag, positionText, sizeText, timeOfDay, type ReportField,
} from "./values";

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
  p.looseStart = p.page;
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

// ------------------------------------------------------------------ table family

const essentials = (fields: readonly ReportField[], n: number) => fields.filter((f) => f.kind !== "textarea").slice(0, n);
const valueOf = (o: ReportObject, f: ReportField) => fieldEntries(o, [f])[0].value;
const fieldColumns = (l: ReportLayer, fields: readonly ReportField[]) =>
  fields.map((f) => ({ title: f.label, cell: (r: number) => valueOf(l.objects[r], f) }));
const idKey = (l: ReportLayer, width = 12) => ({ title: "ID", width, cell: (r: number) => `#${l.objects[r].fid}` });
const titleKey = (l: ReportLayer, width = 30) => ({ title: "Title", width, cell: (r: number) => l.objects[r].title });
const layerFields = (l: ReportLayer) => (l.timeColumn ? withoutCaptured(l.fields) : l.fields);
const allMedia = (l: ReportLayer) => l.objects.flatMap((o) => o.media);
const hasMediaFields = (l: ReportLayer) => l.layer.media_fields.length > 0;
const fieldMedia = (l: ReportLayer, fieldId: string) => (r: number) => l.objects[r].media.filter((m) => m.field === fieldId);

/** Plates run across the whole report: "P-001" on. */
interface Plate {
  number: string;
  item: MediaItem;
  layer: ReportLayer;
  object: ReportObject;
}

function ledgerLayer(p: ReportPage, n: number, l: ReportLayer, plates: Plate[]) {
  p.newPage();
  layerHeading(p, n, l, "the essentials; every field follows, in parts");
  const fields = layerFields(l);
  const platesOf = new Map<ReportObject, string[]>();
  for (const o of l.objects) {
    const list: string[] = [];
    for (const m of o.media) {
      const number = `P-${String(plates.length + 1).padStart(3, "0")}`;
      plates.push({ number, item: m, layer: l, object: o });
      list.push(number);
    }
    platesOf.set(o, list);
  }
  const ess = essentials(fields, 5);
  const rest = fields.filter((f) => !ess.includes(f));
  const plateText = (o: ReportObject) => {
    const list = platesOf.get(o) ?? [];
    return list.length === 0 ? "-" : list.length === 1 ? list[0] : `${list[0]} to ${list.at(-1)}`;
  };
  partTables(
    p,
    [idKey(l)],
    [
      ...(l.timeColumn ? [{ title: "Captured", cell: (r: number) => dateTimeText(l.objects[r].when) || "-" }] : []),
      ...fieldColumns(l, ess),
      { title: "Media", cell: (r: number) => mediaCountText(l.objects[r].media) },
      { title: "Plates", cell: (r: number) => plateText(l.objects[r]) },
    ],
    l.objects.length,
    99,
  );
  if (rest.length) {
    partTables(p, [idKey(l)], fieldColumns(l, rest), l.objects.length, 7, 7.5, (i, k, a, b) => `All fields · part ${i} of ${k} · ${a} to ${b}`);
  }
}

function platesSection(p: ReportPage, plates: Plate[], progress: Progress) {
  if (!plates.length) return;
  progress("Laying out the plates…", 0.9);
  p.newPage();
  const photos = plates.filter((x) => x.item.kind === "photo").length;
  p.layerHead("Plates", `${plural(photos, "photo", "photos")} and videos held by objects, numbered in report order; the tables refer to them`);
  const byItem = new Map(plates.map((x) => [x.item, x]));
  gallery(
    p,
    plates.map((x) => x.item),
    {
      x: p.margin, width: p.contentW, across: 3, gap: 4, captionLines: 4,
      number: (m) => byItem.get(m)!.number,
      caption: (m) => {
        const x = byItem.get(m)!;
        return metaLine([`${displayName(x.layer.layer)} #${x.object.fid}`, mediaTag(m, x.object.media), timeOfDay(m.captured_at), m.description]);
      },
    },
  );
}

function contactSheetLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.newPage();
  layerHeading(p, n, l, "attributes first, the contact sheets after");
  const fields = withoutCaptured(l.fields);
  const parts = columnParts(fields.length, 8);
  if (!parts.length) parts.push([0, 0]);
  parts.forEach(([a, b], i) => {
    const last = i === parts.length - 1;
    p.ensure(14);
    p.h4(`Fields ${a + 1} to ${b} of ${fields.length}`);
    partTables(
      p,
      [idKey(l), { title: "Time", width: 16, cell: (r) => timeOfDay(l.objects[r].when) || "-" }],
      [...fieldColumns(l, fields.slice(a, b)), ...(last ? [{ title: "Media", width: 22, cell: (r: number) => mediaCountText(l.objects[r].media) }] : [])],
      l.objects.length,
      99,
    );
  });
  const items = allMedia(l);
  if (!items.length) return;
  p.newPage();
  layerHeading(p, n, l, `${plural(items.length, "photo and video", "photos and videos")}, by object then by field, three across`, " · contact sheet");
  const owner = new Map(l.objects.flatMap((o) => o.media.map((m) => [m, o] as const)));
  gallery(p, items, {
    x: p.margin, width: p.contentW, across: 3, gap: 3, frame: true, captionLines: 3,
    caption: (m) => {
      const o = owner.get(m)!;
      return `#${o.fid} ${o.title} · ${mediaTag(m, o.media)} · ${timeOfDay(m.captured_at)}` + (m.heading != null ? ` · ${Math.round(m.heading)}°` : "");
    },
  });
}

function groupsLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.newPage();
  layerHeading(p, n, l, "one table per group of fields, then the media table; ID and title on every table");
  const cols = fieldColumns(l, l.fields);
  const parts = columnParts(cols.length, 8).length;
  partTables(p, [idKey(l), titleKey(l)], cols, l.objects.length, 8, 7.5, (i, k) => (parts > 1 ? `Fields · part ${i} of ${k}` : "Fields"));
  if (!hasMediaFields(l)) return;
  p.ensure(30);
  p.h4("Photos and videos");
  const mf = l.layer.media_fields;
  const w = Math.max(30, (p.contentW - 42) / mf.length);
  mediaTable(
    p,
    [{ ...idKey(l), key: true }, { ...titleKey(l), key: true }, ...mf.map((f) => ({ title: f.label || f.id, width: w, across: w >= 92 ? 2 : 1, media: fieldMedia(l, f.id), caption: (m: MediaItem) => String(m.seq) }))],
    l.objects.length,
  );
}

function technicalLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.newPage();
  layerHeading(p, n, l, "column blocks with ID and title repeated; the media block last");
  const cols = [{ title: "Time", cell: (r: number) => timeOfDay(l.objects[r].when) || "-" }, ...fieldColumns(l, withoutCaptured(l.fields))];
  partTables(p, [idKey(l, 11), titleKey(l, 28)], cols, l.objects.length, 12, 6.6, (i, k, a, b) => `Columns ${a} to ${b} · block ${i} of ${k}`);
  if (!l.objects.some((o) => o.media.length)) return;
  p.ensure(30);
  p.h4("Media block · photos and videos by object, field label on each");
  mediaTable(
    p,
    [{ ...idKey(l), key: true }, { ...titleKey(l, 28), key: true },
      { title: "Photos and videos", width: p.contentW - 39, across: 4, media: (r) => l.objects[r].media, caption: (m) => `${mediaTag(m, mediaOwner(l, m).media)} · ${timeOfDay(m.captured_at)}` }],
    l.objects.length,
    { fontSize: 6.6, rowKeyFill: true },
  );
}

const mediaOwner = (l: ReportLayer, m: MediaItem) => l.objects.find((o) => o.fid === m.fid) ?? l.objects[0];

function photoLogLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.newPage();
  layerHeading(p, n, l, "attributes in column parts; the photo and video log follows");
  const cols = fieldColumns(l, l.fields);
  const parts = columnParts(cols.length, 9).length;
  partTables(p, [idKey(l)], cols, l.objects.length, 9, 7.5, (i, k, a, b) => (parts > 1 ? `Fields · part ${i} of ${k} · ${a} to ${b}` : "Fields"));
  const items = l.objects.flatMap((o) => o.media.map((m) => [o, m] as const));
  if (!items.length) return;
  p.newPage();
  layerHeading(p, n, l, `${countText(items.length)} items, numbered; three to a page`, " · photo and video log");
  const letter = (displayName(l.layer)[0] ?? "X").toUpperCase();
  items.forEach(([o, m], i) => {
    const x = p.margin + 108 + 6;
    const w = p.contentW - 114;
    const tag = mediaTag(m, o.media).replace(/ (\d+)\/(\d+)$/, ", $1 of $2");
    const rows: [string, string][] = [
      ["Object", `#${o.fid} ${o.title}`],
      ["Field", tag],
      ["Captured", dateTimeText(m.captured_at) || "-"],
      ["Position", m.lat != null && m.lon != null && (m.lat || m.lon) ? `${positionText([m.lon, m.lat])}${m.heading != null ? ` · heading ${Math.round(m.heading)}°` : ""}` : "-"],
      ["File", `${(m.path ? m.path.split("/").pop() : m.text) || "-"}${m.file_size != null ? ` · ${sizeText(m.file_size)}` : ""}`],
    ];
    if (m.description) rows.push(["Description", m.description]);
    p.font("normal", 8);
    const textH = lh(11) + lh(7.5) + 2 + rows.reduce((h, [, v]) => h + Math.max(1, p.lines(v, w - 22).length) * lh(8), 0);
    const h = Math.max(81, textH) + 4;
    p.ensure(h);
    const top = p.y;
    mediaTile(p, m, p.margin, top, 108, 81);
    p.font("bold", 11, COLOURS.primary);
    p.text(`${letter}${String(i + 1).padStart(3, "0")}`, x, top);
    p.font("normal", 7.5, COLOURS.muted);
    p.text(m.kind === "video" ? `Video, ${m.duration != null ? durationText(m.duration) : "-"}` : "Photo", x, top + lh(11));
    let y = top + lh(11) + lh(7.5) + 2;
    for (const [label, value] of rows) {
      p.font("normal", 8, COLOURS.muted);
      p.text(label, x, y);
      p.font("normal", 8, COLOURS.text);
      const ls = p.lines(value, w - 22);
      ls.forEach((t, k) => p.text(t, x + 22, y + k * lh(8)));
      y += Math.max(1, ls.length) * lh(8);
    }
    p.y = top + h - 2;
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.line(p.margin, p.y, p.margin + p.contentW, p.y);
    p.y += 2;
  });
}

function byFieldLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.newPage();
  layerHeading(p, n, l, "attributes, then a section per media field");
  const cols = fieldColumns(l, l.fields);
  const parts = columnParts(cols.length, 9).length;
  partTables(p, [idKey(l)], cols, l.objects.length, 9, 7.5, (i, k, a, b) => (parts > 1 ? `Fields · part ${i} of ${k} · ${a} to ${b}` : "Fields"));
  const sections = l.layer.media_fields
    .map((f) => ({ f, items: l.objects.flatMap((o) => o.media.filter((m) => m.field === f.id)) }))
    .filter((x) => x.items.length);
  if (!sections.length) return;
  p.newPage();
  layerHeading(p, n, l, "one section per media field, every item captioned with its object", " · photos and videos");
  for (const { f, items } of sections) {
    p.ensure(40);
    p.font("bold", 11, COLOURS.primary);
    p.text(`${f.label || f.id}s · ${countText(items.length)}`, p.margin, p.y);
    p.y += lh(11);
    p.hr(COLOURS.primary, 0.3);
    p.y += 2.5;
    gallery(p, items, {
      x: p.margin, width: p.contentW, across: f.kind === "video" ? 2 : 3, gap: 3, captionLines: 3,
      caption: (m) => {
        const o = mediaOwner(l, m);
        return metaLine([`#${o.fid} ${o.title}`, `${m.seq}/${o.media.filter((x) => x.field === f.id).length}`, timeOfDay(m.captured_at), m.description]);
      },
    });
  }
}

function spreadsheetLayer(p: ReportPage, n: number, l: ReportLayer) {
  const fields = l.fields;
  const parts = columnParts(fields.length, 11);
  const k = parts.length + (hasMediaFields(l) ? 1 : 0);
  const badge = (i: number, text: string) => {
    const label = `Part ${i} of ${k}`;
    p.font("bold", 7.5, "#FFFFFF");
    const w = p.textW(label) + 3;
    p.doc.setFillColor(COLOURS.accent);
    p.doc.rect(p.margin, p.y, w, 4.2, "F");
    p.text(label, p.margin + 1.5, p.y + 0.6);
    p.font("normal", 7.5, COLOURS.muted);
    p.text(text, p.margin + w + 2, p.y + 0.6);
    p.y += 6;
  };
  parts.forEach(([a, b], i) => {
    p.newPage();
    layerHeading(p, n, l);
    badge(i + 1, `columns ${a + 1} to ${b} of ${fields.length} · ID and title on every part`);
    mediaTable(p, [{ ...idKey(l), key: true }, { ...titleKey(l), key: true }, ...fieldColumns(l, fields.slice(a, b))], l.objects.length, { fontSize: 7, rowKeyFill: true });
  });
  if (!hasMediaFields(l)) return;
  p.newPage();
  layerHeading(p, n, l);
  badge(k, "photos and videos, a column per media field");
  const mf = l.layer.media_fields;
  const w = Math.max(40, (p.contentW - 42) / mf.length);
  mediaTable(
    p,
    [{ ...idKey(l), key: true }, { ...titleKey(l), key: true }, ...mf.map((f) => ({ title: f.label || f.id, width: w, across: 3, media: fieldMedia(l, f.id), caption: (m: MediaItem) => metaLine([String(m.seq), timeOfDay(m.captured_at)]) }))],
    l.objects.length,
    { fontSize: 7, rowKeyFill: true },
  );
}

function transposedLayer(p: ReportPage, n: number, l: ReportLayer) {
  const total = l.objects.length;
  for (let a = 0; a < Math.max(1, total); a += 5) {
    const objs = l.objects.slice(a, a + 5);
    p.newPage();
    layerHeading(p, n, l, `objects ${a + 1} to ${a + objs.length} of ${total}: fields down, objects across`);
    const colW = objs.length ? (p.contentW - 34) / objs.length : p.contentW - 34;
    const section = (title: string) => [{ content: title.toUpperCase(), colSpan: objs.length + 1, styles: { fillColor: COLOURS.chip, fontStyle: "bold" as const, fontSize: 6.5, textColor: COLOURS.primary } }];
    const body: unknown[][] = [section("Fields")];
    for (const f of l.fields) body.push([{ content: f.label, styles: { textColor: COLOURS.muted } }, ...objs.map((o) => valueOf(o, f))]);
    const mediaRows: { row: number; field: string }[] = [];
    if (hasMediaFields(l)) {
      body.push(section("Photos and videos"));
      for (const f of l.layer.media_fields) {
        mediaRows.push({ row: body.length, field: f.id });
        const most = Math.max(0, ...objs.map((o) => o.media.filter((m) => m.field === f.id).length));
        const tileW = colW - 2;
        body.push([{ content: f.label || f.id, styles: { textColor: COLOURS.muted } }, ...objs.map(() => ({ content: most ? "" : "-", styles: { minCellHeight: most * (tileW * 0.75 + lh(5.8) + 1.5) + 2 } }))]);
      }
    }
    const columnStyles: Record<number, object> = { 0: { cellWidth: 34 } };
    objs.forEach((_, i) => (columnStyles[i + 1] = { cellWidth: colW }));
    p.table({
      theme: "plain",
      styles: { fontSize: 7.5, cellPadding: 1.1, overflow: "linebreak", valign: "top", lineColor: COLOURS.rule },
      headStyles: { fillColor: COLOURS.primary, textColor: COLOURS.cream, fontStyle: "bold", fontSize: 8 },
      alternateRowStyles: { fillColor: COLOURS.zebra },
      rowPageBreak: "avoid",
      head: [["Field", ...objs.map((o) => `#${o.fid} ${o.title}\n${dateTimeText(o.when)}`)]],
      body: body as never,
      columnStyles,
      didDrawCell: (d) => {
        underline(p)(d);
        if (d.section !== "body" || d.column.index === 0) return;
        const mr = mediaRows.find((x) => x.row === d.row.index);
        if (!mr) return;
        const o = objs[d.column.index - 1];
        const items = o.media.filter((m) => m.field === mr.field);
        const t = d.cell.width - 2;
        items.forEach((m, i) => {
          const y = d.cell.y + 1 + i * (t * 0.75 + lh(5.8) + 1.5);
          mediaTile(p, m, d.cell.x + 1, y, t, t * 0.75);
          p.font("normal", 5.8, COLOURS.muted);
          p.text(p.cut(metaLine([String(m.seq), dateTimeText(m.captured_at)]), t), d.cell.x + 1, y + t * 0.75 + 0.4);
        });
      },
    });
    p.afterTable(5);
  }
}

// ------------------------------------------------------------------ object family

function formRecord(p: ReportPage, n: number, l: ReportLayer, o: ReportObject) {
  const cw = p.contentW;
  p.startRecord(50);
  const top = p.y;
  p.font("bold", 14, COLOURS.primary);
  p.text(`#${o.fid}`, p.margin, top);
  p.font("normal", 7.5, COLOURS.muted);
  p.text(p.cut(metaLine([`${n}. ${displayName(l.layer)}`, dateTimeText(o.when), positionText(o.position)]), cw / 2), p.margin + cw, top + 1, "right");
  p.font("bold", 11, COLOURS.text);
  p.text(p.cut(o.title, cw / 2 - 14), p.margin + 12 + 6, top + 0.8);
  p.y = top + lh(14) + 1;
  const sectionHead = (text: string) => {
    p.ensure(12);
    p.y += 2;
    p.font("bold", 7, COLOURS.primary);
    p.text(text.toUpperCase(), p.margin, p.y);
    p.y += lh(7);
    p.hr(COLOURS.primary, 0.3);
    p.y += 2;
  };
  sectionHead("Fields");
  const half = (cw - 6) / 2;
  const box = (f: ReportField, w: number) => {
    const value = valueOf(o, f);
    p.font("normal", 8.5);
    const lines = p.lines(value, w - 3);
    const minH = f.kind === "textarea" ? 8 : 4.5;
    return { f, value, lines, h: Math.max(minH, lines.length * lh(8.5) + 1.5) };
  };
  const rows: ReturnType<typeof box>[][] = [];
  const fields = l.fields;
  for (let i = 0; i < fields.length; i++) {
    const f = fields[i];
    const next = fields[i + 1];
    if (f.kind === "textarea" || !next || next.kind === "textarea") rows.push([box(f, f.kind === "textarea" ? cw : half)]);
    else {
      rows.push([box(f, half), box(next, half)]);
      i++;
    }
  }
  for (const row of rows) {
    const h = lh(6.5) + Math.max(...row.map((b) => b.h));
    p.ensure(h + 2);
    row.forEach((b, k) => {
      const x = p.margin + k * (half + 6);
      const w = row.length === 1 && b.f.kind === "textarea" ? cw : half;
      p.font("normal", 6.5, COLOURS.muted);
      p.text(p.cut(b.f.label.toUpperCase(), w), x, p.y);
      const by = p.y + lh(6.5);
      p.doc.setDrawColor(COLOURS.rule);
      p.doc.setLineWidth(0.2);
      p.doc.roundedRect(x, by, w, b.h, 0.7, 0.7);
      const raw = o.values[b.f.column];
      const rating = b.f.kind === "rating" ? ratingValue(raw) : null;
      if (b.f.kind === "checkbox") {
        checkBox(p, x + 1.5, by + (b.h - 2.8) / 2, isTrue(raw));
        p.font("normal", 8.5);
        p.text(isTrue(raw) ? "Yes" : "No", x + 5.5, by + 0.75);
      } else if (rating !== null) {
        ratingDots(p, x + 1.5, by + b.h / 2, rating);
        p.font("normal", 7, COLOURS.muted);
        p.text(`${rating}/5`, x + 16, by + 0.9);
      } else {
        p.font("normal", 8.5, COLOURS.text);
        b.lines.forEach((t, i) => p.text(t, x + 1.5, by + 0.75 + i * lh(8.5)));
      }
    });
    p.y += h + 2;
  }
  if (!hasMediaFields(l)) return;
  p.ensure(40);
  sectionHead("Photos and videos");
  for (const f of l.layer.media_fields) {
    const items = o.media.filter((m) => m.field === f.id);
    const g: GalleryOptions = { x: p.margin + 2, width: cw - 4, across: 3, gap: 2.5, captionLines: 1, caption: (m) => metaLine([`${m.seq}/${items.length}`, timeOfDay(m.captured_at)]) };
    const h = lh(7) + 2 + (items.length ? galleryRows(items.length, g) : 4);
    p.ensure(Math.min(h, lh(7) + 2 + galleryRow(g)));
    const top = p.y;
    p.font("bold", 7, COLOURS.muted);
    p.text(`${f.label || f.id} · ${items.length ? countText(items.length) : "NONE"}`.toUpperCase(), p.margin + 2, top + 1);
    p.y = top + lh(7) + 1.5;
    if (items.length) gallery(p, items, g);
    else p.y += 3;
    if (p.y > top) {
      p.doc.setDrawColor(COLOURS.rule);
      p.doc.setLineWidth(0.2);
      p.doc.roundedRect(p.margin, top, cw, p.y - top, 0.7, 0.7);
    }
    p.y += 2;
  }
}

function masterDetailLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.startLayer();
  layerHeading(p, n, l, "the master table, then each object in full");
  const fields = withoutCaptured(l.fields);
  const ess = essentials(fields, 6);
  partTables(
    p,
    [idKey(l)],
    [
      { title: "Captured", cell: (r) => dateTimeText(l.objects[r].when) || "-" },
      ...fieldColumns(l, ess),
      { title: "Position", cell: (r) => positionText(l.objects[r].position) || "-" },
      { title: "Media", cell: (r) => mediaCountText(l.objects[r].media) },
    ],
    l.objects.length,
    99,
  );
  const rest = fields.filter((f) => !ess.includes(f));
  const cw = p.contentW;
  for (const o of l.objects) {
    const entries = fieldEntries(o, rest);
    const grid = { x: p.margin, width: cw, columns: 3, labelW: 22, bare: true } as const;
    const g: GalleryOptions = { x: p.margin, width: cw, across: 3, gap: 2.5, caption: (m) => mediaTag(m, o.media), captionSize: 6 };
    const gh = gridHeight(p, entries, grid);
    keepTogether(p, 3 + lh(9.5) + 1 + gh + galleryRows(o.media.length, g) + 3, 3 + lh(9.5) + 1 + Math.min(gh, 14));
    const title = `#${o.fid} ${o.title}`;
    trackSegments(
      p,
      () => {
        p.hr(COLOURS.primary, 0.3);
        p.y += 3;
        p.font("bold", 9.5, COLOURS.primary);
        const code = `#${o.fid}`;
        p.text(code, p.margin, p.y);
        const w = p.textW(code);
        p.font("bold", 9.5, COLOURS.text);
        p.text(p.cut(o.title, cw - 60), p.margin + w + 2, p.y);
        p.font("normal", 7, COLOURS.muted);
        p.text(dateTimeText(o.when), p.margin + cw, p.y + 0.6, "right");
        p.y += lh(9.5) + 1;
        fieldGrid(p, entries, grid);
        if (o.media.length) gallery(p, o.media, g);
        p.y += 3;
      },
      () => continued(p, title),
    );
  }
}

function datasheetLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.startLayer();
  layerHeading(p, n, l, "one datasheet per object");
  const cw = p.contentW;
  for (const o of l.objects) {
    const entries = fieldEntries(o, l.fields);
    const grid = { x: p.margin + 2, width: cw - 4, columns: 4, layout: "stacked", fontSize: 8.5, valueBold: true } as const;
    const g: GalleryOptions = { x: p.margin + 1.5, width: cw - 3, across: 3, gap: 2, tag: (m) => mediaTag(m, o.media) };
    const gh = gridHeight(p, entries, grid);
    const band = Math.max(12 * 0.3528 + 5, lh(7) + 4);
    keepTogether(p, band + 5 + gh + galleryRows(o.media.length, g) + 2, band + 5 + Math.min(gh, 22));
    const title = `#${o.fid} ${o.title}`;
    const segments = trackSegments(
      p,
      () => {
        keyBand(p, `#${o.fid}`, o.title, [metaLine([dateTimeText(o.when), positionText(o.position), mediaCountText(o.media)])], { codeSize: 12, titleSize: 10.5 });
        p.doc.setFillColor(COLOURS.chip);
        p.doc.rect(p.margin, p.y, cw, 4, "F");
        p.font("bold", 6.5, COLOURS.primary);
        p.text("FIELDS", p.margin + 2, p.y + 0.9);
        p.y += 5;
        fieldGrid(p, entries, grid);
        if (o.media.length) gallery(p, o.media, g);
        p.y += 2;
      },
      () => {
        p.y += 1;
        continued(p, title, p.margin + 2);
      },
    );
    paintSegments(p, segments, (s) => {
      p.doc.setDrawColor(COLOURS.primary);
      p.doc.setLineWidth(0.25);
      p.doc.rect(p.margin, s.top, cw, s.bottom - s.top);
    });
    p.y += 5;
  }
}

function dossierRecord(p: ReportPage, n: number, l: ReportLayer, o: ReportObject) {
  const cw = p.contentW;
  p.startRecord(60);
  keyBand(p, `#${o.fid}`, o.title, [`${n}. ${displayName(l.layer)} · ${l.layer.geometry_type || l.layer.data_type}`, metaLine([dateTimeText(o.when), positionText(o.position)])], { codeSize: 16, titleSize: 12 });
  p.y += 4;
  p.font("bold", 7, COLOURS.primary);
  p.text("FIELDS", p.margin, p.y);
  p.y += lh(7);
  p.hr(COLOURS.primary, 0.2);
  p.y += 1.5;
  fieldGrid(p, fieldEntries(o, l.fields), { x: p.margin, width: cw, columns: 3, layout: "stacked", fontSize: 8.5, bare: true });
  p.y += 3;
  for (const grp of mediaGroups(l, o)) {
    const [lead, ...rest] = grp.items;
    const g: GalleryOptions = { x: p.margin + 92, width: cw - 92, across: 2, gap: 2.5, caption: seqCaption(grp), captionSize: 6 };
    p.ensure(lh(7) + 0.5 + Math.max(66 + 2 * lh(6.5), galleryRows(rest.length, g)) + 3);
    p.h4(`${grp.label} · ${grp.items.length}`);
    const top = p.y;
    mediaTile(p, lead, p.margin, top, 88, 66);
    p.font("normal", 6.5, COLOURS.muted);
    p.lines(metaLine([`${lead.seq}/${grp.items.length}`, timeOfDay(lead.captured_at), lead.heading != null ? `heading ${Math.round(lead.heading)}°` : "", lead.description]), 88)
      .slice(0, 2)
      .forEach((t, i) => p.text(t, p.margin, top + 66.6 + i * lh(6.5)));
    const leadEnd = top + 66 + 0.6 + 2 * lh(6.5);
    if (rest.length) gallery(p, rest, g);
    p.y = Math.max(p.y, leadEnd) + 3;
  }
}

function mapLayer(p: ReportPage, d: ReportData, n: number, l: ReportLayer) {
  p.ensure(16 + 70);
  p.startLayer();
  layerHeading(p, n, l, "where they are, then each one");
  const cw = p.contentW;
  const colour = surveyTableColor(l.layer.table, l.layer.colour, null);
  reportMap(p, l.objects, p.margin, p.y, cw, 70, d.basemaps.get(l.layer.table) ?? null, { colour });
  p.y += 73;
  flowIndex(p, l);
  l.objects.forEach((o, i) => {
    const entries = fieldEntries(o, l.fields);
    const grid = { x: p.margin + 6, width: cw - 6, columns: 2, labelW: 28, fontSize: 7.3 } as const;
    const g: GalleryOptions = { x: p.margin + 6, width: cw - 6, across: 3, gap: 1.5, caption: (m) => mediaTag(m, o.media), captionSize: 6 };
    const gh = gridHeight(p, entries, grid);
    keepTogether(p, 2 + lh(9.5) + lh(7) + gh + galleryRows(o.media.length, g) + 3, 2 + lh(9.5) + lh(7) + Math.min(gh, 14));
    const title = `#${o.fid} ${o.title}`;
    trackSegments(
      p,
      () => {
        p.doc.setDrawColor(COLOURS.rule);
        p.doc.setLineWidth(0.15);
        p.doc.line(p.margin, p.y, p.margin + cw, p.y);
        p.y += 2;
        numberDisc(p, i + 1, p.margin + 2.1, p.y + 1.6, 2.1);
        p.font("bold", 9.5, COLOURS.primary);
        const code = `#${o.fid}`;
        p.text(code, p.margin + 6, p.y);
        const w = p.textW(code);
        p.font("bold", 9.5, COLOURS.text);
        p.text(p.cut(o.title, cw - 76), p.margin + 6 + w + 2, p.y);
        p.y += lh(9.5);
        p.font("normal", 7, COLOURS.muted);
        p.text(metaLine([dateTimeText(o.when), positionText(o.position)]), p.margin + 6, p.y);
        p.y += lh(7);
        fieldGrid(p, entries, grid);
        if (o.media.length) gallery(p, o.media, g);
        p.y += 3;
      },
      () => continued(p, title, p.margin + 6),
    );
  });
}

/** The map's numbered index in four columns, filled column by column, page by page. */
function flowIndex(p: ReportPage, l: ReportLayer) {
  const cw = p.contentW;
  const colW = (cw - 6 * 3) / 4;
  let next = 0;
  while (next < l.objects.length) {
    let rowsFit = Math.floor(p.room / 5);
    if (rowsFit < 1) {
      p.newPage();
      rowsFit = Math.floor(p.room / 5);
    }
    const chunk = l.objects.slice(next, next + rowsFit * 4);
    const perCol = Math.ceil(chunk.length / 4);
    const start = p.y;
    chunk.forEach((o, k) => {
      const x = p.margin + Math.floor(k / perCol) * (colW + 6);
      const y = start + (k % perCol) * 5;
      numberDisc(p, next + k + 1, x + 1.9, y + 1.6, 1.9);
      p.font("bold", 7.5, COLOURS.primary);
      const code = `#${o.fid}`;
      p.text(code, x + 4.5, y);
      const w = p.textW(code);
      p.font("normal", 7.5, COLOURS.text);
      p.text(p.cut(o.title, colW - 5.5 - w), x + 5.5 + w, y);
    });
    p.y = start + perCol * 5;
    next += chunk.length;
  }
  p.y += 3;
}

// ------------------------------------------------------------------ more object styles

function magazineRecord(p: ReportPage, n: number, l: ReportLayer, o: ReportObject) {
  const cw = p.contentW;
  p.startRecord(140);
  const groups = mediaGroups(l, o);
  const heroGroup = groups.find((g) => g.items.some((m) => m.kind === "photo"));
  const hero = heroGroup?.items.find((m) => m.kind === "photo") ?? null;
  const top = p.y;
  if (hero) mediaTile(p, hero, p.margin, top, cw, 100);
  else {
    p.doc.setFillColor(COLOURS.primary);
    p.doc.rect(p.margin, top, cw, 100, "F");
  }
  const bandTop = top + 100 - 22;
  p.doc.saveGraphicsState();
  if (hero) p.doc.setGState(p.doc.GState({ opacity: 0.88 }));
  p.doc.setFillColor(COLOURS.primary);
  p.doc.rect(p.margin, bandTop, cw, 22, "F");
  p.doc.restoreGraphicsState();
  p.font("bold", 14, COLOURS.accent);
  const code = `#${o.fid}`;
  p.text(code, p.margin + 4, bandTop + 3);
  const w = p.textW(code);
  p.font("bold", 16, "#FFFFFF");
  p.text(p.cut(o.title, cw - 12 - w), p.margin + 4 + w + 3, bandTop + 2.5);
  p.font("normal", 7.5, COLOURS.cream);
  const lead = hero && heroGroup ? `lead: ${heroGroup.label} 1/${heroGroup.items.length}` : "";
  p.text(p.cut(metaLine([`${n}. ${displayName(l.layer)}`, dateTimeText(o.when), positionText(o.position), mediaCountText(o.media), lead]), cw - 8), p.margin + 4, bandTop + 12);
  p.y = top + 106;
  const plain = l.fields.filter((f) => f.kind !== "textarea");
  const keyFields = plain.slice(0, 5);
  const start = p.y;
  for (const f of keyFields) {
    p.font("normal", 6.5, COLOURS.muted);
    p.text(p.cut(f.label.toUpperCase(), 52), p.margin, p.y);
    p.y += lh(6.5);
    p.font("bold", 11, COLOURS.primary);
    for (const t of p.lines(valueOf(o, f) || "-", 52)) {
      p.text(t, p.margin, p.y);
      p.y += lh(11);
    }
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.line(p.margin, p.y, p.margin + 52, p.y);
    p.y += 1.5;
  }
  const leftEnd = p.y;
  const leftPage = p.page;
  p.y = start;
  fieldGrid(p, fieldEntries(o, plain.slice(5)).map((e) => ({ ...e, long: false })), {
    x: p.margin + 60, width: cw - 60, columns: 2, labelW: 24, after: { x: p.margin, width: cw, columns: 3 },
  });
  if (p.page === leftPage) p.y = Math.max(p.y, leftEnd);
  p.y += 3;
  for (const f of l.fields.filter((x) => x.kind === "textarea")) {
    const v = valueOf(o, f);
    if (!v) continue;
    const before = p.y;
    p.paragraph(`${f.label}. ${v}`, 8.5, "italic", COLOURS.text, cw - 6, p.margin + 3);
    p.doc.setFillColor(COLOURS.accent);
    if (p.y > before) p.doc.rect(p.margin, before, 0.7, p.y - before, "F");
    p.y += 2;
  }
  for (const g of groups) {
    const rest = g.items.filter((m) => m !== hero);
    if (!rest.length) continue;
    p.ensure(50 + lh(7));
    p.h4(`${g.label} · ${g.items.length}`);
    gallery(p, rest, { x: p.margin, width: cw, across: 3, gap: 3, caption: seqCaption(g) });
  }
}

function checklistLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.startLayer();
  layerHeading(p, n, l, "a checklist per object; a short form fits two to a page");
  const cw = p.contentW;
  const lineH = lh(8) + 0.9;
  const lines = l.fields.filter((f) => f.kind !== "textarea");
  const notesOf = (o: ReportObject) => l.fields.filter((f) => f.kind === "textarea" && valueOf(o, f));
  const drawLine = (o: ReportObject, f: ReportField, x: number, y: number, w: number) => {
    const raw = o.values[f.column];
    p.font("normal", 8, COLOURS.text);
    const label = p.cut(f.label, w * 0.6);
    p.text(label, x, y);
    const labelEnd = x + p.textW(label) + 1;
    let valueStart: number;
    const rating = f.kind === "rating" ? ratingValue(raw) : null;
    if (f.kind === "checkbox") {
      p.font("bold", 8, COLOURS.text);
      const t = isTrue(raw) ? "Yes" : "No";
      valueStart = x + w - p.textW(t) - 3.6;
      checkBox(p, valueStart, y + 0.1, isTrue(raw), 2.6);
      p.text(t, x + w, y, "right");
    } else if (rating !== null) {
      valueStart = x + w - 13;
      ratingDots(p, valueStart, y + lh(8) / 2 - 0.3, rating);
    } else {
      const v = valueOf(o, f);
      p.font("bold", 8, v ? COLOURS.text : COLOURS.muted);
      const t = p.cut(v || "-", w * 0.45);
      valueStart = x + w - p.textW(t);
      p.text(t, x + w, y, "right");
    }
    if (valueStart - 1 > labelEnd) {
      p.doc.setDrawColor(COLOURS.rule);
      p.doc.setLineWidth(0.15);
      p.doc.setLineDashPattern([0.3, 0.7], 0);
      p.doc.line(labelEnd, y + lh(8) * 0.7, valueStart - 1, y + lh(8) * 0.7);
      p.doc.setLineDashPattern([], 0);
    }
  };
  const notes = (o: ReportObject, x: number, w: number) => {
    for (const f of notesOf(o)) {
      p.font("normal", 7.8, COLOURS.text);
      for (const t of p.lines(`${f.label}: ${valueOf(o, f)}`, w)) {
        p.ensure(lh(7.8));
        p.text(t, x, p.y);
        p.y += lh(7.8);
      }
    }
  };
  for (const o of l.objects) {
    const headH = lh(12) + lh(6.5) + 1;
    const groups = mediaGroups(l, o);
    const g = (x: number): GalleryOptions => ({ x, width: 94, across: 2, gap: 2, caption: () => "x", captionLines: 1, captionSize: 6 });
    const railH = groups.reduce((h, grp) => h + lh(7) + 0.5 + galleryRows(grp.items.length, g(0)), 0);
    p.font("normal", 7.8);
    const notesH = notesOf(o).reduce((h, f) => h + p.lines(`${f.label}: ${valueOf(o, f)}`, cw - 102).length * lh(7.8), 0);
    const listH = lines.length * lineH + notesH;
    const rail = groups.length > 0 && listH <= railH + 30 && placesWhole(p, headH + Math.max(listH, railH) + 4);
    if (rail) keepTogether(p, headH + Math.max(listH, railH) + 4, headH + Math.max(listH, railH) + 4);
    else keepTogether(p, headH + Math.ceil(lines.length / 2) * lineH + notesH + 20, headH + 4 * lineH);
    const title = `#${o.fid} ${o.title}`;
    trackSegments(
      p,
      () => {
        const top = p.y;
        p.font("bold", 12, COLOURS.primary);
        p.text(`#${o.fid}`, p.margin, top);
        p.font("normal", 7.5, COLOURS.muted);
        p.text(p.cut(metaLine([dateTimeText(o.when), positionText(o.position)]), cw / 2), p.margin + cw, top + 1, "right");
        p.font("bold", 10.5, COLOURS.text);
        p.text(p.cut(o.title, cw / 2 - 14), p.margin + 12 + 4, top + 0.5);
        p.y = top + lh(12);
        p.font("bold", 6.5, COLOURS.primary);
        p.text("FIELDS", p.margin, p.y);
        p.y += lh(6.5) + 1;
        if (rail) {
          const start = p.y;
          lines.forEach((f, i) => drawLine(o, f, p.margin, start + i * lineH, cw - 102));
          p.y = start + lines.length * lineH;
          notes(o, p.margin, cw - 102);
          const listEnd = p.y;
          p.y = start;
          const rx = p.margin + cw - 94;
          for (const grp of groups) {
            p.h4(`${grp.label} (${grp.items.length})`, rx);
            gallery(p, grp.items, { ...g(rx), caption: (m) => `${m.seq}/${grp.items.length}` });
          }
          p.y = Math.max(p.y, listEnd) + 3;
        } else {
          flowColumns(p, lines.length, () => lineH, (i, x, y, w) => drawLine(o, lines[i], x, y, w), { x: p.margin, width: cw, columns: 2 });
          notes(o, p.margin, cw);
          if (!groups.length) {
            p.font("normal", 7.5, COLOURS.muted);
            p.text("No photos or videos", p.margin, p.y + 1);
            p.y += lh(7.5) + 1;
          }
          for (const grp of groups) {
            p.ensure(lh(7) + 0.5 + galleryRow({ x: 0, width: cw, across: 3, gap: 2.5, caption: () => "x", captionSize: 6, captionLines: 1 }));
            p.h4(`${grp.label} (${grp.items.length})`);
            gallery(p, grp.items, { x: p.margin, width: cw, across: 3, gap: 2.5, caption: (m) => `${m.seq}/${grp.items.length}`, captionSize: 6, captionLines: 1 });
          }
          p.y += 1.5;
        }
        p.hr(COLOURS.primary, 0.35);
        p.y += 4;
      },
      () => continued(p, title),
    );
  }
}

function stripsLayer(p: ReportPage, n: number, l: ReportLayer) {
  p.startLayer();
  layerHeading(p, n, l, "one strip per object: key panel, attributes, media rail");
  const cw = p.contentW;
  const fields = withoutCaptured(l.fields);
  for (const o of l.objects) {
    const facts: [string, string][] = [
      ["Captured", dateTimeText(o.when) || "-"],
      ["Position", positionText(o.position) || "-"],
      ["Layer", `${displayName(l.layer)} · ${l.layer.geometry_type || l.layer.data_type}`],
      ["Media", mediaCountText(o.media)],
    ];
    p.font("bold", 9.5);
    const titleLines = p.lines(o.title, 28).slice(0, 3);
    p.font("normal", 6.8);
    const panelH = 3 + lh(13) + titleLines.length * lh(9.5) + 2 + facts.reduce((h, [, v]) => h + lh(5.8) + p.lines(v, 28).length * lh(6.8) + 1, 0) + 2;
    const entries = fieldEntries(o, fields);
    const groups = mediaGroups(l, o);
    const railFields = { x: p.margin + 37, width: cw - 120, columns: cw - 120 >= 100 ? 2 : 1, labelW: 22, fontSize: 7.2 };
    const rg = (x: number): GalleryOptions => ({ x, width: 74, across: 2, gap: 2, caption: () => "x", captionSize: 5.8, captionLines: 1 });
    const railH = 3 + groups.reduce((h, grp) => h + lh(6.2) + 1 + galleryRows(grp.items.length, rg(0)), 0);
    const fh = gridHeight(p, entries, railFields);
    const stripH = Math.max(58, panelH, fh + 6, railH);
    const rail = groups.length > 0 && fh <= railH + 25 && placesWhole(p, stripH + 3);
    const stackFields = { x: p.margin + 37, width: cw - 40, columns: 2, labelW: 26, fontSize: 7.2 };
    if (!rail) keepTogether(p, Math.max(58, panelH, gridHeight(p, entries, stackFields) + 6) + 3, Math.max(panelH, 3 + Math.min(20, fh)));
    const top = p.y;
    const startPage = p.page;
    const title = `#${o.fid} ${o.title}`;
    const paintPanel = (y0: number, y1: number, first: boolean) => {
      p.doc.setFillColor(COLOURS.primary);
      p.doc.rect(p.margin, y0, 34, y1 - y0, "F");
      p.doc.setDrawColor(COLOURS.rule);
      p.doc.setLineWidth(0.15);
      p.doc.rect(p.margin, y0, cw, y1 - y0);
      if (!first) return;
      let y = y0 + 3;
      p.font("bold", 13, COLOURS.accent);
      p.text(`#${o.fid}`, p.margin + 3, y);
      y += lh(13);
      p.font("bold", 9.5, "#FFFFFF");
      titleLines.forEach((t) => {
        p.text(t, p.margin + 3, y);
        y += lh(9.5);
      });
      y += 2;
      for (const [label, value] of facts) {
        p.font("normal", 5.8, COLOURS.cream);
        p.text(label.toUpperCase(), p.margin + 3, y);
        y += lh(5.8);
        p.font("normal", 6.8, "#FFFFFF");
        for (const t of p.lines(value, 28)) {
          p.text(t, p.margin + 3, y);
          y += lh(6.8);
        }
        y += 1;
      }
    };
    if (rail) {
      p.doc.setFillColor(COLOURS.zebra);
      p.doc.rect(p.margin + cw - 80, top, 80, stripH, "F");
      p.doc.setDrawColor(COLOURS.rule);
      p.doc.line(p.margin + cw - 80, top, p.margin + cw - 80, top + stripH);
      paintPanel(top, top + stripH, true);
      p.y = top + 3;
      fieldGrid(p, entries, railFields);
      p.y = top + 3;
      const rx = p.margin + cw - 77;
      for (const grp of groups) {
        p.font("bold", 6.2, COLOURS.muted);
        p.text(`${grp.label} · ${grp.items.length}`.toUpperCase(), rx, p.y);
        p.y += lh(6.2) + 1;
        gallery(p, grp.items, { ...rg(rx), caption: (m) => `${m.seq}/${grp.items.length}` });
      }
      p.y = top + stripH + 4;
      continue;
    }
    const segments = trackSegments(
      p,
      () => {
        p.y += 3;
        fieldGrid(p, entries, stackFields);
        for (const grp of groups) {
          const g: GalleryOptions = { x: p.margin + 37, width: cw - 40, across: 3, gap: 2, caption: (m) => `${m.seq}/${grp.items.length}`, captionSize: 5.8, captionLines: 1 };
          p.ensure(lh(6.2) + 1 + galleryRow(g));
          p.font("bold", 6.2, COLOURS.muted);
          p.text(`${grp.label} · ${grp.items.length}`.toUpperCase(), p.margin + 37, p.y);
          p.y += lh(6.2) + 1;
          gallery(p, grp.items, g);
        }
        // On its first page the strip is at least as high as its key panel.
        if (p.page === startPage) p.y = Math.max(p.y, top + Math.max(58, panelH));
      },
      () => continued(p, title, p.margin + 37),
    );
    paintSegments(p, segments, (sg, first) => paintPanel(sg.top, sg.bottom, first));
    p.y += 4;
  }
}

function tableAndStripLayer(p: ReportPage, n: number, l: ReportLayer) {
  const fields = withoutCaptured(l.fields);
  const ess = essentials(fields, 6);
  const rest = fields.filter((f) => !ess.includes(f));
  const pages: ReportObject[][] = [];
  let cur: ReportObject[] = [];
  let items = 0;
  for (const o of l.objects) {
    if (cur.length && (cur.length >= 8 || items + o.media.length > 21)) {
      pages.push(cur);
      cur = [];
      items = 0;
    }
    cur.push(o);
    items += o.media.length;
  }
  if (cur.length) pages.push(cur);
  let a = 1;
  for (const objs of pages) {
    p.newPage();
    const b = a + objs.length - 1;
    layerHeading(p, n, l, `objects ${a} to ${b} of ${l.objects.length}: the rows of this page, their remaining fields, then their photos and videos`);
    const sub: ReportLayer = { ...l, objects: objs };
    partTables(p, [idKey(sub)], [{ title: "Time", width: 16, cell: (r) => timeOfDay(objs[r].when) || "-" }, ...fieldColumns(sub, ess), { title: "Media", cell: (r) => mediaCountText(objs[r].media) }], objs.length, 99);
    if (rest.length) partTables(p, [idKey(sub)], fieldColumns(sub, rest), objs.length, 8, 7.5, (i) => `More fields, part ${i}`);
    const media = objs.flatMap((o) => o.media.map((m) => [o, m] as const));
    if (media.length) {
      p.ensure(40);
      p.y += 2;
      p.hr(COLOURS.primary, 0.3);
      p.y += 2;
      p.h4("Photos and videos of the objects above");
      const owner = new Map(media.map(([o, m]) => [m, o]));
      gallery(p, media.map(([, m]) => m), { x: p.margin, width: p.contentW, across: 3, gap: 3, caption: (m) => `#${owner.get(m)!.fid} · ${mediaTag(m, owner.get(m)!.media)}` });
    }
    a = b + 1;
  }
}

// ------------------------------------------------------------------ diary

const DIARY_COLOURS = ["#04424E", "#D18F47", "#7A9CA3", "#8F7860", "#5C8264", "#8C6078"];

type DiaryEntry =
  | { kind: "object"; time: string | null; layer: ReportLayer; object: ReportObject; colour: string }
  | { kind: "loose"; time: string | null; item: MediaItem; colour: string };

export function diaryEntries(d: ReportData): DiaryEntry[] {
  const list: DiaryEntry[] = [];
  d.layers.forEach((l, i) => {
    const own = l.layer.colour && /^#[0-9a-fA-F]{6}$/.test(l.layer.colour) ? l.layer.colour : DIARY_COLOURS[i % DIARY_COLOURS.length];
    for (const o of l.objects) list.push({ kind: "object", time: o.when, layer: l, object: o, colour: own });
  });
  for (const m of d.loose) list.push({ kind: "loose", time: m.captured_at, item: m, colour: "#B8C4C7" });
  return list
    .map((e, i) => [e, i] as const)
    .sort(([a, i], [b, j]) => (a.time === null ? (b.time === null ? i - j : 1) : b.time === null ? -1 : a.time < b.time ? -1 : a.time > b.time ? 1 : i - j))
    .map(([e]) => e);
}

function diary(p: ReportPage, d: ReportData, progress: Progress) {
  const entries = diaryEntries(d);
  p.newPage();
  p.layerHead("The day, in order", "Every object and loose photo as it was captured; only the fields that were filled in");
  const cw = p.contentW;
  const tx = p.margin + 22;
  const tw = cw - 22;
  entries.forEach((e, i) => {
    if (i % 20 === 0) progress(`Laying out entry ${i + 1} of ${entries.length}…`, 0.45 + (0.45 * i) / entries.length);
    const o = e.kind === "object" ? e.object : null;
    const m = e.kind === "loose" ? e.item : null;
    const code = o ? `#${o.fid}` : `#${m!.fid}`;
    const title = o ? o.title : m!.label || m!.text || (m!.kind === "video" ? "Video" : "Photo");
    const meta = e.kind === "object"
      ? metaLine([displayName(e.layer.layer), positionText(e.object.position)])
      : metaLine([m!.kind === "video" ? "Video" : "Photo", m!.lat != null && m!.lon != null && (m!.lat || m!.lon) ? positionText([m!.lon, m!.lat]) : "", m!.heading != null ? `${Math.round(m!.heading)}°` : ""]);
    const lines: string[] = [];
    const chipList: { label: string; value: string }[] = [];
    if (o && e.kind === "object") {
      for (const f of e.layer.fields) {
        const v = valueOf(o, f);
        if (!v || v === "No" || v === "-") continue;
        if (f.kind === "textarea" || v.length > 90) lines.push(`${f.label}: ${v}`);
        else chipList.push({ label: f.label, value: v });
      }
    } else if (m?.description) lines.push(m.description);
    const media = o ? o.media : [m!];
    const g: GalleryOptions = o
      ? { x: tx, width: tw, across: 3, gap: 2.5, caption: (x) => mediaTag(x, o.media), captionLines: 1 }
      : { x: tx, width: tw / 3, across: 1, gap: 2.5 };
    p.font("normal", 7.5);
    const linesH = lines.reduce((h, t) => h + p.lines(t, tw).length * lh(7.5), 0);
    const chipsH = chips(p, chipList, tx, tw, 6.5, true);
    const headH = lh(10) + lh(7) + 1;
    const h = headH + chipsH + linesH + (media.length ? galleryRows(media.length, g) : 0) + 2;
    keepTogether(p, h, headH + Math.min(12, chipsH));
    const top = p.y;
    const topPage = p.page;
    const time = timeOfDay(e.time);
    p.font("bold", 9, COLOURS.primary);
    p.text(time || "-", p.margin + 16, top, "right");
    p.font("normal", 6.5, COLOURS.muted);
    p.text(p.cut(dayText(e.time) || dateTimeText(e.time), 16), p.margin + 16, top + lh(9), "right");
    p.font("bold", 10, COLOURS.primary);
    p.text(code, tx, top);
    const cwid = p.textW(code);
    p.font("bold", 10, COLOURS.text);
    p.text(p.cut(title, tw - cwid - 2), tx + cwid + 2, top);
    p.y = top + lh(10);
    p.font("normal", 7, COLOURS.muted);
    p.text(p.cut(meta, tw), tx, p.y);
    p.y += lh(7) + 1;
    if (chipList.length) {
      chips(p, chipList, tx, tw, 6.5);
      p.y += 1;
    }
    for (const t of lines) {
      p.font("normal", 7.5, COLOURS.text);
      for (const line of p.lines(t, tw)) {
        p.ensure(lh(7.5));
        p.text(line, tx, p.y);
        p.y += lh(7.5);
      }
    }
    if (media.length) gallery(p, media, g);
    // The bar runs beside the entry; an entry that crossed a page gets it on the page it ends.
    const barTop = p.page === topPage ? top : p.top;
    p.doc.setFillColor(e.colour);
    p.doc.rect(p.margin + 18.5, barTop, 1, Math.max(4, p.y - barTop), "F");
    p.y += 1;
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.line(p.margin, p.y, p.margin + cw, p.y);
    p.y += 3;
  });
}

// ------------------------------------------------------------------ booklet

interface ContentsEntry {
  level: 0 | 1;
  text: string;
  page: number;
}

export function layoutBooklet(
  p: ReportPage,
  d: ReportData,
  o: { styleName: string; version: string; generated: string; writeSummary: () => void },
  progress: Progress,
) {
  const info = d.summary;
  const cw = p.contentW;
  // Cover, on the first page: a block ending 20 mm above the text area's foot.
  const objects = d.layers.reduce((n, l) => n + l.objects.length, 0);
  const all = [...[...d.mediaByObject.values()].flat(), ...d.loose];
  const photos = all.filter((m) => m.kind === "photo").length;
  const centre = (() => {
    const pts = d.layers.flatMap((l) => l.objects.map((x) => x.position).filter((x): x is [number, number] => !!x));
    if (!pts.length) return "no georeferenced objects";
    const lon = pts.reduce((a, b) => a + b[0], 0) / pts.length, lat = pts.reduce((a, b) => a + b[1], 0) / pts.length;
    return `centre ${lat.toFixed(4)}, ${lon.toFixed(4)}`;
  })();
  const rows: [string, string][] = [
    ["Surveyed", `${dateTimeText(info.start_time) || "-"} to ${dateTimeText(info.end_time) || "-"}`],
    ["By", d.who],
    ["Area", centre],
    ["Contents", `${countText(objects)} objects in ${plural(d.layers.length, "layer", "layers")} · ${countText(photos)} photos · ${countText(all.length - photos)} videos`],
    ["Generated", `${o.generated} by Ostramere ${o.version}`],
  ];
  p.font("bold", 30);
  const titleLines = p.lines(info.session_title || "Survey", cw - 8);
  const blockH = titleLines.length * lh(30) + lh(12) + 8 + rows.length * lh(9);
  const top = p.bottom - 20 - blockH;
  p.doc.setFillColor(COLOURS.accent);
  p.doc.rect(p.margin, top - 6, 1.4, blockH + 12, "F");
  let y = top;
  p.font("bold", 30, COLOURS.primary);
  for (const t of titleLines) {
    p.text(t, p.margin + 6, y);
    y += lh(30);
  }
  p.font("normal", 12, COLOURS.muted);
  p.text("Survey report", p.margin + 6, y);
  y += lh(12) + 8;
  for (const [label, value] of rows) {
    p.font("normal", 9, COLOURS.muted);
    p.text(label, p.margin + 6, y);
    p.font("normal", 9, COLOURS.text);
    p.text(p.cut(value, cw - 40), p.margin + 36, y);
    y += lh(9);
  }
  p.newPage();
  const contentsPage = p.page;
  p.newPage();
  o.writeSummary();
  const contents: ContentsEntry[] = [{ level: 0, text: "Summary", page: 3 }];
  const n = d.layers.length;
  d.layers.forEach((l, i) => {
    progress(`Laying out ${displayName(l.layer)}…`, 0.45 + (0.45 * i) / Math.max(1, n));
    if (l.layer.fields.length === 0) {
      plainLayerTable(p, i + 1, l);
      contents.push({ level: 0, text: `${i + 1}. ${displayName(l.layer)}`, page: p.page });
      return;
    }
    p.newPage();
    contents.push({ level: 0, text: `${i + 1}. ${displayName(l.layer)}`, page: p.page });
    layerHeading(p, i + 1, l);
    const media = l.objects.flatMap((x) => x.media);
    const ph = media.filter((m) => m.kind === "photo").length;
    p.paragraph(`${plural(l.objects.length, "object", "objects")}, ${plural(ph, "photo", "photos")} and ${plural(media.length - ph, "video", "videos")}. Each object has a page of its own.`, 9);
    p.y += 3;
    partTables(
      p,
      [idKey(l)],
      [
        { title: "Title", cell: (r) => l.objects[r].title },
        { title: "Captured", cell: (r) => dateTimeText(l.objects[r].when) || "-" },
        { title: "Position", cell: (r) => positionText(l.objects[r].position) || "-" },
        { title: "Media", cell: (r) => mediaCountText(l.objects[r].media) },
      ],
      l.objects.length,
      99,
    );
    for (const ob of l.objects) {
      p.newPage();
      contents.push({ level: 1, text: `#${ob.fid} ${ob.title}`, page: p.page });
      const t0 = p.y;
      p.font("bold", 15, COLOURS.primary);
      p.text(`#${ob.fid}`, p.margin, t0);
      p.font("normal", 7.5, COLOURS.muted);
      p.text(p.cut(metaLine([`${i + 1}. ${displayName(l.layer)}`, dateTimeText(ob.when), positionText(ob.position)]), cw / 2), p.margin + cw, t0 + 1, "right");
      p.font("bold", 12, COLOURS.text);
      p.text(p.cut(ob.title, cw / 2 - 16), p.margin + 14 + 4, t0 + 1);
      p.y = t0 + lh(15) + 1;
      p.hr(COLOURS.primary, 0.4);
      p.y += 2;
      p.h4("Fields");
      fieldGrid(p, fieldEntries(ob, l.fields), { x: p.margin, width: cw, columns: 3, labelW: 24, fontSize: 8 });
      for (const grp of mediaGroups(l, ob)) {
        p.ensure(50);
        p.h4(`${grp.label} · ${grp.items.length}`);
        gallery(p, grp.items, { x: p.margin, width: cw, across: 3, gap: 3, caption: seqCaption(grp) });
      }
    }
  });
  if (d.loose.length) {
    looseSection(p, n + 1, d.loose);
    contents.push({ level: 0, text: `${n + 1}. Photos and videos not held by an object`, page: p.looseStart });
  }
  writeContents(p, contentsPage, contents, objects);
}

function writeContents(p: ReportPage, page: number, entries: ContentsEntry[], objects: number) {
  const back = p.page;
  p.setPage(page);
  const cw = p.contentW;
  let y = p.top;
  p.font("bold", 14, COLOURS.primary);
  p.text("Contents", p.margin, y);
  y += lh(14) + 3;
  const height = (e: ContentsEntry) => (e.level === 0 ? lh(9.5) + 2 : lh(8.5) + 0.8);
  const fits = entries.reduce((h, e) => h + height(e), 0) <= p.pageRoom - 12;
  const shown = fits ? entries : entries.filter((e) => e.level === 0);
  for (const e of shown) {
    const size = e.level === 0 ? 9.5 : 8.5;
    const x = p.margin + (e.level === 1 ? 5 : 0);
    p.font(e.level === 0 ? "bold" : "normal", size, COLOURS.text);
    const text = p.cut(e.text, cw - 30);
    p.text(text, x, y);
    const end = x + p.textW(text) + 1;
    p.font("normal", size, COLOURS.muted);
    const num = String(e.page);
    p.text(num, p.margin + cw, y, "right");
    const start = p.margin + cw - p.textW(num) - 1;
    if (start > end) {
      p.doc.setDrawColor(COLOURS.muted);
      p.doc.setLineWidth(0.15);
      p.doc.setLineDashPattern([0.4, 0.8], 0);
      p.doc.line(end, y + lh(size) * 0.7, start, y + lh(size) * 0.7);
      p.doc.setLineDashPattern([], 0);
    }
    y += height(e);
  }
  if (!fits) {
    y += 4;
    p.font("normal", 8, COLOURS.muted);
    p.text(`The ${countText(objects)} objects each have a page of their own, in the order of their layer's table.`, p.margin, y);
  }
  p.setPage(back);
}

// ------------------------------------------------------------------ the loop

type LayerLayout = (p: ReportPage, d: ReportData, n: number, l: ReportLayer) => void;

const LAYOUTS: Record<string, LayerLayout> = {
  cards: (p, d, n, l) => cardLayer(p, d, n, l, false),
  "map-cards": (p, d, n, l) => cardLayer(p, d, n, l, true),
  "contact-sheet": (p, _d, n, l) => contactSheetLayer(p, n, l),
  groups: (p, _d, n, l) => groupsLayer(p, n, l),
  technical: (p, _d, n, l) => technicalLayer(p, n, l),
  "photo-log": (p, _d, n, l) => photoLogLayer(p, n, l),
  "by-field": (p, _d, n, l) => byFieldLayer(p, n, l),
  spreadsheet: (p, _d, n, l) => spreadsheetLayer(p, n, l),
  transposed: (p, _d, n, l) => transposedLayer(p, n, l),
  form: (p, _d, n, l) => l.objects.forEach((o) => formRecord(p, n, l, o)),
  dossier: (p, _d, n, l) => l.objects.forEach((o) => dossierRecord(p, n, l, o)),
  "master-and-detail": (p, _d, n, l) => masterDetailLayer(p, n, l),
  datasheet: (p, _d, n, l) => datasheetLayer(p, n, l),
  map: mapLayer,
  magazine: (p, _d, n, l) => l.objects.forEach((o) => magazineRecord(p, n, l, o)),
  checklist: (p, _d, n, l) => checklistLayer(p, n, l),
  strips: (p, _d, n, l) => stripsLayer(p, n, l),
  "table-and-strip": (p, _d, n, l) => tableAndStripLayer(p, n, l),
};

export function layoutStyle(style: string, p: ReportPage, d: ReportData, progress: Progress) {
  if (style === "diary") return diary(p, d, progress);
  const plates: Plate[] = [];
  const layout: LayerLayout = style === "ledger" ? (pg, _d, n, l) => ledgerLayer(pg, n, l, plates) : LAYOUTS[style] ?? LAYOUTS.cards;
  const n = d.layers.length;
  const share = style === "ledger" ? 0.4 : 0.45;
  d.layers.forEach((l, i) => {
    progress(`Laying out ${displayName(l.layer)}…`, 0.45 + (share * i) / Math.max(1, n));
    if (l.layer.fields.length === 0) plainLayerTable(p, i + 1, l);
    else layout(p, d, i + 1, l);
  });
  looseSection(p, n + 1, d.loose);
  if (style === "ledger") platesSection(p, plates, progress);
}
