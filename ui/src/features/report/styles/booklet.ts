// "booklet": a cover, a contents page written last, the summary, a page per object.

import { lh } from "../layout";
import { displayName, type Progress, type ReportData } from "../gather";
import { COLOURS, type ReportPage } from "../page";
import { fieldEntries, fieldGrid, gallery, partTables } from "../primitives";
import { countText, dateTimeText, mediaCountText, positionText } from "../values";
import { plural, metaLine, seqCaption, idKey, layerHeading, plainLayerTable, looseSection, mediaGroups } from "./sections";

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
