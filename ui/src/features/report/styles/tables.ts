// The table family: ledger with its plates, contact sheet, groups, technical,
// photo log, by field, spreadsheet, and transposed (fields down, objects across).

import type { MediaItem } from "../../../backend";
import { columnParts, lh } from "../layout";
import { displayName, type Progress, type ReportLayer, type ReportObject } from "../gather";
import { COLOURS, type ReportPage } from "../page";
import { gallery, mediaTable, mediaTile, partTables, underline } from "../primitives";
import { countText, dateTimeText, durationText, mediaCountText, mediaTag, positionText, sizeText, timeOfDay } from "../values";
import {
  plural, metaLine, withoutCaptured, essentials, valueOf, fieldColumns, idKey, titleKey, layerFields, allMedia,
  hasMediaFields, fieldMedia, mediaOwner, layerHeading,
} from "./sections";

export interface Plate {
  number: string;
  item: MediaItem;
  layer: ReportLayer;
  object: ReportObject;
}

export function ledgerLayer(p: ReportPage, n: number, l: ReportLayer, plates: Plate[]) {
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

export function platesSection(p: ReportPage, plates: Plate[], progress: Progress) {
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

export function contactSheetLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function groupsLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function technicalLayer(p: ReportPage, n: number, l: ReportLayer) {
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


export function photoLogLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function byFieldLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function spreadsheetLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function transposedLayer(p: ReportPage, n: number, l: ReportLayer) {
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
