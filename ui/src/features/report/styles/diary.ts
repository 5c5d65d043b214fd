// "diary": every object and loose photo in capture order, as one day.

import type { MediaItem } from "../../../backend";
import { lh } from "../layout";
import { displayName, type Progress, type ReportData, type ReportLayer, type ReportObject } from "../gather";
import { COLOURS, type ReportPage } from "../page";
import { chips, gallery, galleryRows, keepTogether, type GalleryOptions } from "../primitives";
import { dateTimeText, dayText, mediaTag, positionText, timeOfDay } from "../values";
import { metaLine, valueOf } from "./sections";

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

export function diary(p: ReportPage, d: ReportData, progress: Progress) {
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
