// Styles that give each object a block or a page of its own: form, master and
// detail, datasheet, dossier, magazine, checklist, strips, table and strip, and
// the map per layer with its numbered index.

import { surveyTableColor } from "../../../lib/colors";
import { lh } from "../layout";
import { displayName, type ReportData, type ReportLayer, type ReportObject } from "../gather";
import { reportMap } from "../maps";
import { COLOURS, type ReportPage } from "../page";
import {
  checkBox, continued, fieldEntries, fieldGrid, flowColumns, gallery, galleryRow, galleryRows, gridHeight,
  keepTogether, keyBand, mediaTile, numberDisc, paintSegments, partTables, placesWhole, ratingDots, ratingValue,
  trackSegments, type GalleryOptions,
} from "../primitives";
import { countText, dateTimeText, isTrue, mediaCountText, mediaTag, positionText, timeOfDay, type ReportField } from "../values";
import {
  metaLine, withoutCaptured, seqCaption, essentials, valueOf, fieldColumns, idKey, hasMediaFields, layerHeading,
  mediaGroups,
} from "./sections";

export function formRecord(p: ReportPage, n: number, l: ReportLayer, o: ReportObject) {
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

export function masterDetailLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function datasheetLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function dossierRecord(p: ReportPage, n: number, l: ReportLayer, o: ReportObject) {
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

export function mapLayer(p: ReportPage, d: ReportData, n: number, l: ReportLayer) {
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

export function magazineRecord(p: ReportPage, n: number, l: ReportLayer, o: ReportObject) {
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

export function checklistLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function stripsLayer(p: ReportPage, n: number, l: ReportLayer) {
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

export function tableAndStripLayer(p: ReportPage, n: number, l: ReportLayer) {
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
