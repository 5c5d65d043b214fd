// The building blocks report styles compose their pages from: field grids in
// balanced columns, keep-together, page segments painted after their content,
// galleries and picture tiles, part tables, tables with pictures, chips and
// small glyphs.

import type { CellHookData } from "jspdf-autotable";
import type { MediaItem } from "../../backend";
import { balancedHeight, columnParts, galleryRowHeight, keepTogetherPlace, lh, mediaCellAcross, placesWhole as fitsWhole } from "./layout";
import type { ReportObject } from "./gather";
import { COLOURS, type ReportPage, type ReportPicture } from "./page";
import { durationText, valueText, type ReportField } from "./values";

// ------------------------------------------------------------------ field grid

export interface FieldEntry {
  label: string;
  value: string;
  long: boolean;
}

export function fieldEntries(o: ReportObject, fields: readonly ReportField[]): FieldEntry[] {
  return fields.map((f) => {
    const value = valueText(o.values[f.column], f.kind);
    return { label: f.label, value, long: value.length > 110 };
  });
}

export interface GridLayout {
  x: number;
  width: number;
  columns: number;
}

export interface GridOptions extends Partial<GridLayout> {
  labelW?: number;
  fontSize?: number;
  layout?: "inline" | "stacked";
  valueBold?: boolean;
  bare?: boolean;
  after?: GridLayout;
}

const colWidth = (l: GridLayout) => (l.width - 6 * (l.columns - 1)) / l.columns;

export function measureEntry(p: ReportPage, e: FieldEntry, width: number, full: boolean, o: GridOptions): number {
  const size = o.fontSize ?? 7.5;
  const labelW = o.labelW ?? 24;
  const line = lh(size);
  const value = e.value || "-";
  p.font("normal", size);
  if (o.layout === "stacked") return lh(size - 1.5) + Math.max(1, p.lines(value, width).length) * line + 1.6;
  if (full) return (p.lines(e.label, width).length + Math.max(1, p.lines(value, width).length)) * line + 1.6;
  const labels = p.lines(e.label, labelW).length;
  const values = p.lines(value, width - labelW - 2).length;
  return Math.max(1, labels, values) * line + 1.6;
}

function layoutOf(p: ReportPage, o: GridOptions): GridLayout {
  return { x: o.x ?? p.margin, width: o.width ?? p.contentW, columns: o.columns ?? 2 };
}

export function gridHeight(p: ReportPage, entries: readonly FieldEntry[], o: GridOptions): number {
  const l = layoutOf(p, o);
  let h = 0;
  let run: number[] = [];
  const flush = () => {
    if (run.length) h += balancedHeight(run, l.columns) + 1;
    run = [];
  };
  for (const e of entries) {
    if (e.long && l.columns > 1) {
      flush();
      h += measureEntry(p, e, l.width, true, o) + 1;
    } else run.push(measureEntry(p, e, colWidth(l), false, o));
  }
  flush();
  return h;
}

function drawCell(p: ReportPage, e: FieldEntry, x: number, y: number, w: number, o: GridOptions) {
  const size = o.fontSize ?? 7.5;
  const labelW = o.labelW ?? 24;
  const line = lh(size);
  const value = e.value || "-";
  const valueStyle = o.valueBold && e.value ? "bold" : "normal";
  const valueColour = e.value ? COLOURS.text : COLOURS.muted;
  let h: number;
  if (o.layout === "stacked") {
    p.font("normal", size - 1.5, COLOURS.muted);
    p.text(p.cut(e.label.toUpperCase(), w), x, y + 0.8);
    p.font(valueStyle, size, valueColour);
    const vs = p.lines(value, w);
    vs.forEach((t, i) => p.text(t, x, y + 0.8 + lh(size - 1.5) + i * line));
    h = lh(size - 1.5) + Math.max(1, vs.length) * line + 1.6;
  } else {
    p.font("normal", size, COLOURS.muted);
    const ls = p.lines(e.label, labelW);
    ls.forEach((t, i) => p.text(t, x, y + 0.8 + i * line));
    p.font(valueStyle, size, valueColour);
    const vs = p.lines(value, w - labelW - 2);
    vs.forEach((t, i) => p.text(t, x + labelW + 2, y + 0.8 + i * line));
    h = Math.max(1, ls.length, vs.length) * line + 1.6;
  }
  if (!o.bare) {
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.line(x, y + h, x + w, y + h);
  }
  return h;
}

/**
 * Lays items out in balanced columns 6 mm apart from `y`, continuing on new
 * pages (in the `after` layout) while items remain.
 */
export function flowColumns(
  p: ReportPage,
  count: number,
  measure: (i: number, width: number) => number,
  draw: (i: number, x: number, y: number, width: number) => void,
  layout: GridLayout,
  after?: GridLayout,
) {
  let l = layout;
  let next = 0;
  while (next < count) {
    const w = colWidth(l);
    const heights = Array.from({ length: count - next }, (_, k) => measure(next + k, w));
    const balanced = balancedHeight(heights, l.columns);
    let colH: number;
    if (balanced <= p.room + 1e-6) colH = balanced;
    else if (heights[0] > p.room && p.y > p.top + 0.5) {
      p.newPage();
      if (after) l = after;
      continue;
    } else colH = p.room;
    const start = p.y;
    let tallest = 0;
    for (let c = 0; c < l.columns && next < count; c++) {
      let used = 0;
      let inCol = 0;
      while (next < count) {
        const h = heights[next - (count - heights.length)];
        if (inCol > 0 && used + h > colH + 1e-6) break;
        draw(next, l.x + c * (w + 6), start + used, w);
        used += h;
        inCol++;
        next++;
      }
      tallest = Math.max(tallest, used);
    }
    p.y = start + tallest;
    if (next < count) {
      p.newPage();
      if (after) l = after;
    }
  }
}

/** Draws the grid from `y`; answers the height used (from the top of the text area after a break). */
export function fieldGrid(p: ReportPage, entries: readonly FieldEntry[], o: GridOptions): number {
  const startPage = p.page;
  const startY = p.y;
  let l = layoutOf(p, o);
  let run: FieldEntry[] = [];
  const flush = () => {
    if (!run.length) return;
    const items = run;
    const before = p.page;
    flowColumns(
      p,
      items.length,
      (i, w) => measureEntry(p, items[i], w, false, o),
      (i, x, y, w) => drawCell(p, items[i], x, y, w, o),
      l,
      o.after,
    );
    if (p.page !== before && o.after) l = o.after;
    p.y += 1;
    run = [];
  };
  for (const e of entries) {
    if (e.long && l.columns > 1) {
      flush();
      fullWidthEntry(p, e, l, o);
    } else run.push(e);
  }
  flush();
  return p.page === startPage ? p.y - startY : p.y - p.top;
}

function fullWidthEntry(p: ReportPage, e: FieldEntry, l: GridLayout, o: GridOptions) {
  const size = o.fontSize ?? 7.5;
  const line = lh(size);
  p.font("normal", size);
  const values = p.lines(e.value || "-", l.width);
  const labels = o.layout === "stacked" ? [e.label.toUpperCase()] : p.lines(e.label, l.width);
  const labelH = o.layout === "stacked" ? lh(size - 1.5) : labels.length * line;
  p.ensure(labelH + Math.min(2, values.length) * line + 0.8);
  let y = p.y + 0.8;
  p.font("normal", o.layout === "stacked" ? size - 1.5 : size, COLOURS.muted);
  for (const t of labels) {
    p.text(t, l.x, y);
    y += o.layout === "stacked" ? lh(size - 1.5) : line;
  }
  p.font("normal", size, e.value ? COLOURS.text : COLOURS.muted);
  for (const t of values) {
    if (y + line > p.bottom) {
      p.newPage();
      p.font("normal", size, e.value ? COLOURS.text : COLOURS.muted);
      y = p.y;
    }
    p.text(t, l.x, y);
    y += line;
  }
  p.y = y + 0.8;
  if (!o.bare) {
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.line(l.x, p.y, l.x + l.width, p.y);
  }
  p.y += 1;
}

// ------------------------------------------------------------------ keep-together and segments

export function keepTogether(p: ReportPage, height: number, minimum: number) {
  if (keepTogetherPlace(height, minimum, { left: p.room, page: p.pageRoom }) === "new") p.newPage();
}

export function placesWhole(p: ReportPage, height: number): boolean {
  return fitsWhole(height, { left: p.room, page: p.pageRoom });
}

export interface Segment {
  page: number;
  top: number;
  bottom: number;
}

/** Runs the drawing and answers the page segments it covered; `onBreak` writes the continuation label. */
export function trackSegments(p: ReportPage, draw: () => void, onBreak?: () => void): Segment[] {
  const segments: Segment[] = [];
  let cur: Segment = { page: p.page, top: p.y, bottom: p.y };
  const outer = p.onNewPage;
  p.onNewPage = () => {
    outer?.();
    cur.bottom = p.bottom;
    segments.push(cur);
    cur = { page: p.page, top: p.y, bottom: p.y };
    onBreak?.();
  };
  try {
    draw();
  } finally {
    p.onNewPage = outer;
  }
  cur.bottom = p.y;
  segments.push(cur);
  return segments;
}

export function paintSegments(p: ReportPage, segments: readonly Segment[], paint: (s: Segment, first: boolean, last: boolean) => void) {
  const here = p.page;
  segments.forEach((s, i) => {
    p.setPage(s.page);
    paint(s, i === 0, i === segments.length - 1);
  });
  p.setPage(here);
}

export function continued(p: ReportPage, title: string, x = p.margin) {
  p.font("bold", 7.5, COLOURS.muted);
  p.text(p.cut(`${title} (continued)`, p.margin + p.contentW - x), x, p.y);
  p.y += lh(7.5) + 1;
}

// ------------------------------------------------------------------ pictures

const BASE64 = /^[A-Za-z0-9+/=\s]+$/;

/** A JPEG data address for a thumbnail that really is base64, else null. */
export function thumbnailData(item: Pick<MediaItem, "thumbnail_base64">): string | null {
  const t = item.thumbnail_base64;
  return t && BASE64.test(t) ? `data:image/jpeg;base64,${t.replace(/\s+/g, "")}` : null;
}

/**
 * A picture read once per report: its bytes, size and the alias every later
 * tile draws it by (the writer would otherwise decode, hash and parse the
 * base64 text again for each tile). Null when the writer refuses it.
 */
function pictureOf(p: ReportPage, data: string): ReportPicture | null {
  const known = p.pictures.get(data);
  if (known !== undefined) return known;
  let got: ReportPicture | null;
  try {
    const bin = atob(data.slice(data.indexOf(",") + 1));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const props = p.doc.getImageProperties(bytes);
    got = { bytes, width: props.width, height: props.height, alias: `picture-${p.pictures.size + 1}` };
  } catch {
    got = null;
  }
  p.pictures.set(data, got);
  return got;
}

/** Draws a picture covering the box; false when the writer refuses it. */
export function coverImage(p: ReportPage, data: string, x: number, y: number, w: number, h: number, opacity = 1): boolean {
  const doc = p.doc;
  const props = pictureOf(p, data);
  if (!props) return false;
  try {
    const s = Math.max(w / props.width, h / props.height);
    const iw = props.width * s, ih = props.height * s;
    doc.saveGraphicsState();
    if (opacity < 1) doc.setGState(doc.GState({ opacity }));
    doc.rect(x, y, w, h, null);
    doc.clip();
    doc.discardPath();
    doc.addImage(props.bytes, "JPEG", x + (w - iw) / 2, y + (h - ih) / 2, iw, ih, props.alias, "FAST");
    doc.restoreGraphicsState();
    return true;
  } catch {
    try {
      doc.restoreGraphicsState();
    } catch {
      // nothing was saved
    }
    return false;
  }
}

export function mediaTile(p: ReportPage, item: MediaItem, x: number, y: number, w: number, h: number) {
  const doc = p.doc;
  doc.setFillColor(COLOURS.placeholder);
  doc.rect(x, y, w, h, "F");
  const data = thumbnailData(item);
  const drawn = data ? coverImage(p, data, x, y, w, h) : false;
  if (!drawn && item.kind === "photo") {
    const name = item.text || (item.path ? item.path.split("/").pop() : "") || "photo not in this export";
    p.font("normal", 6, COLOURS.muted);
    p.lines(name, w - 2).slice(0, 3).forEach((t, i) => p.text(t, x + 1, y + 3 + i * lh(6) - 6 * 0.3528));
  }
  if (item.kind === "video") {
    const u = 0.13 * Math.min(w, h);
    const cx = x + w / 2, cy = y + h / 2;
    doc.saveGraphicsState();
    doc.setGState(doc.GState({ opacity: 0.6 }));
    doc.setFillColor("#000000");
    doc.circle(cx, cy, 1.7 * u, "F");
    doc.restoreGraphicsState();
    doc.setFillColor("#FFFFFF");
    doc.triangle(cx - 0.55 * u, cy - u, cx - 0.55 * u, cy + u, cx + 1.05 * u, cy, "F");
    const label = item.duration != null ? durationText(item.duration) : "video";
    p.font("normal", 6, "#FFFFFF");
    const lw = p.textW(label) + 2;
    doc.setFillColor("#000000");
    doc.rect(x + w - lw, y + h - 3.2, lw, 3.2, "F");
    p.text(label, x + w - lw + 1, y + h - 3.2 + 0.6);
  }
}

export interface GalleryOptions {
  x: number;
  width: number;
  across: number;
  gap?: number;
  caption?: (m: MediaItem) => string;
  captionSize?: number;
  captionLines?: number;
  frame?: boolean;
  tag?: (m: MediaItem) => string;
  number?: (m: MediaItem) => string;
}

const shapeOf = (o: GalleryOptions) => ({
  width: o.width, across: o.across, gap: o.gap, caption: !!o.caption, captionSize: o.captionSize, captionLines: o.captionLines, frame: o.frame,
});

export const galleryRow = (o: GalleryOptions) => galleryRowHeight(shapeOf(o));
export const galleryRows = (n: number, o: GalleryOptions) => (n === 0 ? 0 : Math.ceil(n / o.across) * galleryRow(o));

export function gallery(p: ReportPage, items: readonly MediaItem[], o: GalleryOptions): number {
  const gap = o.gap ?? 2.5;
  const size = o.captionSize ?? 6.5;
  const linesMax = o.captionLines ?? 2;
  const t = (o.width - gap * (o.across - 1)) / o.across;
  const row = galleryRow(o);
  const startPage = p.page;
  const startY = p.y;
  for (let i = 0; i < items.length; i += o.across) {
    p.ensure(row);
    items.slice(i, i + o.across).forEach((m, c) => {
      const inset = o.frame ? 1 : 0;
      const x = o.x + c * (t + gap) + inset;
      const w = t - 2 * inset;
      const y = p.y + inset;
      mediaTile(p, m, x, y, w, w * 0.75);
      if (o.tag) {
        const text = o.tag(m);
        p.font("normal", 5.5, "#FFFFFF");
        const tw = Math.min(w, p.textW(text) + 1.6);
        p.doc.setFillColor(COLOURS.primary);
        p.doc.rect(x, y, tw, 2.8, "F");
        p.text(p.cut(text, tw - 1.2), x + 0.8, y + 0.4);
      }
      if (o.caption) {
        let cy = y + w * 0.75 + 0.6;
        let cx = x;
        if (o.number) {
          const n = o.number(m);
          p.font("bold", size + 1, COLOURS.primary);
          p.text(n, cx, cy);
          cx += p.textW(n) + 1.2;
        }
        p.font("normal", size, COLOURS.muted);
        const text = o.caption(m);
        const first = p.lines(text, x + w - cx);
        if (first.length) {
          p.text(first[0], cx, cy);
          const rest = text.slice(first[0].length).trim();
          cy += lh(size);
          p.lines(rest, w).slice(0, linesMax - 1).forEach((l) => {
            p.text(l, x, cy);
            cy += lh(size);
          });
        }
      }
      if (o.frame) {
        p.doc.setDrawColor(COLOURS.rule);
        p.doc.setLineWidth(0.15);
        p.doc.rect(x - 1, p.y, t, row - gap);
      }
    });
    p.y += row;
  }
  return p.page === startPage ? p.y - startY : p.y - p.top;
}

// ------------------------------------------------------------------ tables

export interface KeyColumn {
  title: string;
  width?: number;
  cell: (row: number) => string;
}

const tableStyle = (fontSize: number) => ({
  theme: "plain" as const,
  styles: { fontSize, cellPadding: 1.1, overflow: "linebreak" as const, valign: "top" as const, textColor: COLOURS.text, lineColor: COLOURS.rule },
  headStyles: { fillColor: COLOURS.primary, textColor: COLOURS.cream, fontStyle: "bold" as const },
  alternateRowStyles: { fillColor: COLOURS.zebra },
  rowPageBreak: "avoid" as const,
});

/** A hair line under each body row, as the tables of every style draw it. */
export function underline(p: ReportPage) {
  return (d: CellHookData) => {
    if (d.section !== "body") return;
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.line(d.cell.x, d.cell.y + d.cell.height, d.cell.x + d.cell.width, d.cell.y + d.cell.height);
  };
}

/** One table per even part of the columns, the key columns on each. */
export function partTables(
  p: ReportPage,
  keys: readonly KeyColumn[],
  columns: readonly KeyColumn[],
  rows: number,
  max = 7,
  fontSize = 7.5,
  partTitle?: (i: number, k: number, first: string, last: string) => string,
) {
  const parts = columnParts(columns.length, max);
  if (parts.length === 0) parts.push([0, 0]);
  parts.forEach(([a, b], i) => {
    const cols = columns.slice(a, b);
    if (partTitle) {
      p.ensure(14);
      p.h4(partTitle(i + 1, parts.length, cols[0]?.title ?? "", cols.at(-1)?.title ?? ""));
    }
    const all = [...keys, ...cols];
    const columnStyles: Record<number, object> = {};
    all.forEach((c, j) => {
      const s: Record<string, unknown> = {};
      if (c.width) s.cellWidth = c.width;
      if (j < keys.length) Object.assign(s, { fontStyle: "bold", textColor: COLOURS.primary });
      columnStyles[j] = s;
    });
    p.table({
      ...tableStyle(fontSize),
      head: [all.map((c) => c.title)],
      body: Array.from({ length: rows }, (_, r) => all.map((c) => c.cell(r))),
      columnStyles,
      didDrawCell: underline(p),
    });
    p.afterTable(i === parts.length - 1 ? 5 : 3);
  });
}

export interface MediaColumn {
  title: string;
  width: number;
  media: (row: number) => MediaItem[];
  across: number;
  caption?: (m: MediaItem) => string;
}

type AnyColumn = (KeyColumn & { key?: boolean }) | (MediaColumn & { cell?: undefined });

/** A table whose columns may hold pictures. */
export function mediaTable(p: ReportPage, columns: readonly AnyColumn[], rows: number, o: { fontSize?: number; rowKeyFill?: boolean; cellPadding?: number } = {}) {
  const fontSize = o.fontSize ?? 7.5;
  const isMedia = (c: AnyColumn): c is MediaColumn => "media" in c && typeof (c as MediaColumn).media === "function";
  const cellHeight = (c: MediaColumn, r: number) => {
    const items = c.media(r);
    if (!items.length) return 0;
    const across = mediaCellAcross(items.length, c.across, c.width);
    const t = (c.width - 2 - 1.5 * (across - 1)) / across;
    const rowH = t * 0.75 + (c.caption ? 2 * lh(5.8) + 0.4 : 0) + 1.5;
    return rowH * Math.ceil(items.length / across) + 2;
  };
  const columnStyles: Record<number, object> = {};
  columns.forEach((c, j) => {
    const s: Record<string, unknown> = {};
    if (c.width) s.cellWidth = c.width;
    if (!isMedia(c) && (c as { key?: boolean }).key) {
      Object.assign(s, { fontStyle: "bold", textColor: COLOURS.primary });
      if (o.rowKeyFill) s.fillColor = COLOURS.chip;
    }
    columnStyles[j] = s;
  });
  p.table({
    ...tableStyle(fontSize),
    styles: { ...tableStyle(fontSize).styles, cellPadding: o.cellPadding ?? 1.1 },
    head: [columns.map((c) => c.title)],
    body: Array.from({ length: rows }, (_, r) =>
      columns.map((c) => (isMedia(c) ? { content: c.media(r).length ? "" : "-", styles: { minCellHeight: cellHeight(c, r) } } : c.cell(r))),
    ),
    columnStyles,
    didDrawCell: (d) => {
      underline(p)(d);
      if (d.section !== "body") return;
      const c = columns[d.column.index];
      if (!isMedia(c)) return;
      const items = c.media(d.row.index);
      const across = mediaCellAcross(items.length, c.across, d.cell.width);
      const t = (d.cell.width - 2 - 1.5 * (across - 1)) / across;
      const rowH = t * 0.75 + (c.caption ? 2 * lh(5.8) + 0.4 : 0) + 1.5;
      items.forEach((m, i) => {
        const x = d.cell.x + 1 + (i % across) * (t + 1.5);
        const y = d.cell.y + 1 + Math.floor(i / across) * rowH;
        mediaTile(p, m, x, y, t, t * 0.75);
        if (c.caption) {
          p.font("normal", 5.8, COLOURS.muted);
          p.lines(c.caption(m), t).slice(0, 2).forEach((l, k) => p.text(l, x, y + t * 0.75 + 0.4 + k * lh(5.8)));
        }
      });
    },
  });
  p.afterTable(5);
}

// ------------------------------------------------------------------ glyphs

export function numberDisc(p: ReportPage, n: number, x: number, y: number, radius = 2) {
  p.doc.setFillColor(COLOURS.accent);
  p.doc.circle(x, y, radius, "F");
  p.font("bold", 6, "#FFFFFF");
  p.doc.text(String(n), x, y + 6 * 0.3528 * 0.35, { align: "center" });
}

/** A rating 0 to 5 from a number or a text of digits; else null. */
export function ratingValue(v: unknown): number | null {
  const n = typeof v === "number" ? v : typeof v === "string" && /^\d+$/.test(v.trim()) ? Number(v) : NaN;
  return Number.isInteger(n) && n >= 0 && n <= 5 ? n : null;
}

export function checkBox(p: ReportPage, x: number, y: number, ticked: boolean, size = 2.8) {
  p.doc.setDrawColor(COLOURS.primary);
  p.doc.setLineWidth(0.25);
  p.doc.rect(x, y, size, size);
  if (ticked) {
    p.doc.setFillColor(COLOURS.primary);
    p.doc.rect(x + 0.5, y + 0.5, size - 1, size - 1, "F");
  }
}

export function ratingDots(p: ReportPage, x: number, y: number, rating: number) {
  p.doc.setDrawColor(COLOURS.primary);
  p.doc.setLineWidth(0.2);
  p.doc.setFillColor(COLOURS.primary);
  for (let i = 0; i < 5; i++) p.doc.circle(x + 0.9 + i * 2.6, y, 0.9, i < rating ? "FD" : "S");
}

/** A band with a code, a title and right-hand lines; answers its height. */
export function keyBand(
  p: ReportPage,
  code: string,
  title: string,
  right: readonly string[],
  o: { x?: number; width?: number; fill?: boolean; codeSize?: number; titleSize?: number } = {},
): number {
  const x = o.x ?? p.margin, w = o.width ?? p.contentW;
  const fill = o.fill ?? true, codeSize = o.codeSize ?? 14, titleSize = o.titleSize ?? 11;
  const h = Math.max(codeSize * 0.3528 + 5, right.length * lh(7) + 4);
  const top = p.y;
  if (fill) {
    p.doc.setFillColor(COLOURS.primary);
    p.doc.rect(x, top, w, h, "F");
  }
  p.font("normal", 7, fill ? COLOURS.cream : COLOURS.muted);
  let rightW = 0;
  right.forEach((line, i) => {
    rightW = Math.max(rightW, p.textW(line));
    p.text(line, x + w - 3, top + 3 + i * lh(7) - 7 * 0.3528 * 0.2, "right");
  });
  const mid = top + h / 2;
  p.font("bold", titleSize);
  const codeW = (p.textW(code) * codeSize) / titleSize * 0.98;
  p.font("bold", codeSize, fill ? COLOURS.accent : COLOURS.primary);
  p.doc.text(code, x + 3, mid + 0.35 * codeSize * 0.3528);
  p.font("bold", titleSize, fill ? "#FFFFFF" : COLOURS.text);
  const room = Math.max(20, w - 6 - codeW - 3 - rightW - 4);
  p.doc.text(p.cut(title, room), x + 3 + codeW + 3, mid + 0.35 * titleSize * 0.3528);
  p.y = top + h;
  return h;
}

/** Label and value chips running left to right; answers the height. */
export function chips(p: ReportPage, list: readonly { label: string; value: string }[], x: number, width: number, size = 6.5, measureOnly = false): number {
  const h = size * 0.3528 + 2;
  let cx = x;
  let y = p.y;
  const start = y;
  let first = true;
  for (const c of list) {
    p.font("normal", size);
    const lw = p.textW(c.label);
    let value = c.value;
    const room = width - lw - 3;
    if (p.textW(value) > room) value = p.cut(value + " …", room);
    const w = lw + 1 + p.textW(value) + 2;
    if (!first && cx + w > x + width) {
      cx = x;
      y += h + 0.8;
    }
    if (!measureOnly && y + h > p.bottom) {
      p.newPage();
      y = p.y;
    }
    if (!measureOnly) {
      p.doc.setFillColor(COLOURS.chip);
      p.doc.roundedRect(cx, y, w, h, 0.8, 0.8, "F");
      p.font("normal", size, COLOURS.muted);
      p.text(c.label, cx + 1, y + 1);
      p.font("normal", size, COLOURS.text);
      p.text(value, cx + 1 + lw + 1, y + 1);
    }
    cx += w + 1.2;
    first = false;
  }
  const used = list.length ? y - start + h : 0;
  if (!measureOnly) p.y = y + (list.length ? h : 0);
  return used;
}
