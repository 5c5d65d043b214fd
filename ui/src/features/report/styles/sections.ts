// What every report style shares: media groups, the layer heading, the plain
// layer table of a layer without declared fields, the loose media section,
// and the small column and value helpers the styles build tables from.

import type { MediaItem } from "../../../backend";
import { displayName, type ReportLayer, type ReportObject } from "../gather";
import { type ReportPage } from "../page";
import { fieldEntries, mediaTable, partTables } from "../primitives";
import { countText, dateTimeText, positionText, timeOfDay, type ReportField } from "../values";

export const plural = (n: number, one: string, many: string) => `${countText(n)} ${n === 1 ? one : many}`;
export const metaLine = (parts: (string | null | undefined)[]) => parts.filter((x) => x && x !== "-").join(" · ");
export const withoutCaptured = (fields: readonly ReportField[]) => fields.filter((f) => f.column !== "__captured");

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
export const seqCaption = (group: MediaGroup) => (m: MediaItem) => metaLine([`${m.seq}/${group.items.length}`, timeOfDay(m.captured_at)]);

// ------------------------------------------------------------------ shared sections

export function layerHeading(p: ReportPage, n: number, l: ReportLayer, note?: string, suffix = "") {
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

export const essentials = (fields: readonly ReportField[], n: number) => fields.filter((f) => f.kind !== "textarea").slice(0, n);
export const valueOf = (o: ReportObject, f: ReportField) => fieldEntries(o, [f])[0].value;
export const fieldColumns = (l: ReportLayer, fields: readonly ReportField[]) =>
  fields.map((f) => ({ title: f.label, cell: (r: number) => valueOf(l.objects[r], f) }));
export const idKey = (l: ReportLayer, width = 12) => ({ title: "ID", width, cell: (r: number) => `#${l.objects[r].fid}` });
export const titleKey = (l: ReportLayer, width = 30) => ({ title: "Title", width, cell: (r: number) => l.objects[r].title });
export const layerFields = (l: ReportLayer) => (l.timeColumn ? withoutCaptured(l.fields) : l.fields);
export const allMedia = (l: ReportLayer) => l.objects.flatMap((o) => o.media);
export const hasMediaFields = (l: ReportLayer) => l.layer.media_fields.length > 0;
export const fieldMedia = (l: ReportLayer, fieldId: string) => (r: number) => l.objects[r].media.filter((m) => m.field === fieldId);
export const mediaOwner = (l: ReportLayer, m: MediaItem) => l.objects.find((o) => o.fid === m.fid) ?? l.objects[0];
