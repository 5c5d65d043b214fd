// The summary that opens every report: title, the facts (where, when, who,
// what), the layer table, other items and the datasets of the backup.

import type { BackupInfo, MediaItem } from "../../backend";
import { displayName, type ReportData } from "./gather";
import { COLOURS, type ReportPage } from "./page";
import { underline } from "./primitives";
import { countText, dateTimeText, sizeText, spanText } from "./values";

export function reportTitle(info: BackupInfo) {
  return info.session_title || "Survey";
}

export function generatedText(now: Date) {
  return now.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

/** The union of the WGS 84 bounds of the mappable survey layers with objects, else of the tilesets. */
export function surveyBounds(info: BackupInfo): [number, number, number, number] | null {
  const union = (boxes: ([number, number, number, number] | null | undefined)[]) => {
    const ok = boxes.filter((b): b is [number, number, number, number] => !!b && b.every(Number.isFinite));
    if (!ok.length) return null;
    return [Math.min(...ok.map((b) => b[0])), Math.min(...ok.map((b) => b[1])), Math.max(...ok.map((b) => b[2])), Math.max(...ok.map((b) => b[3]))] as [number, number, number, number];
  };
  return (
    union(info.layers.filter((l) => l.source === "survey" && l.mappable && l.feature_count > 0).map((l) => l.bounds)) ??
    union(info.tilesets.filter((t) => !t.is_vector).map((t) => t.info?.bounds)) ??
    union(info.tilesets.map((t) => t.info?.bounds))
  );
}

function whereText(info: BackupInfo) {
  const b = surveyBounds(info);
  if (!b) return "no georeferenced objects";
  const [w, s, e, n] = b;
  return `centre ${((s + n) / 2).toFixed(5)}, ${((w + e) / 2).toFixed(5)} · extent ${s.toFixed(4)} to ${n.toFixed(4)} N, ${w.toFixed(4)} to ${e.toFixed(4)} E`;
}

const str = (v: unknown) => (v == null ? "" : String(v));
const hair = (p: ReportPage) => underline(p);

export function writeSummary(p: ReportPage, d: ReportData, styleName: string, version: string, includeGpsFixes: boolean, mode: "band" | "plain", now = new Date()) {
  const info = d.summary;
  const title = reportTitle(info);
  const subtitle = `Survey report · ${styleName} · generated ${generatedText(now)} by Ostramere ${version}`;
  const cw = p.contentW;
  if (mode === "band") {
    p.font("bold", 20, "#FFFFFF");
    const lines = p.lines(title, cw - 8);
    const h = 4 + lines.length * p.lh(20) + p.lh(9) + 4;
    p.doc.setFillColor(COLOURS.primary);
    p.doc.rect(p.margin, p.y, cw, h, "F");
    lines.forEach((l, i) => p.text(l, p.margin + 4, p.y + 4 + i * p.lh(20)));
    p.font("normal", 9, COLOURS.cream);
    p.text(p.cut(subtitle, cw - 8), p.margin + 4, p.y + 4 + lines.length * p.lh(20));
    p.y += h + 4;
  } else {
    p.paragraph(title, 20, "bold", COLOURS.text);
    p.paragraph(subtitle, 9, "normal", COLOURS.muted);
    p.y += 2;
    p.hr(COLOURS.primary, 0.5);
    p.y += 3;
  }

  const crs = info.crs?.name ? `${info.crs.name} (${info.crs.code ?? "-"})` : "-";
  const when = `${dateTimeText(info.start_time) || "-"} to ${dateTimeText(info.end_time) || "-"} · ${spanText(info.start_time, info.end_time)}`;
  const exported = `${info.export_timestamp || "-"} · Ketlo ${info.app_version || "-"} (format ${info.data_format_version || "-"})`;
  let gps = d.trackLine;
  if (d.gpsPoints !== null && !includeGpsFixes) gps += ` · ${countText(d.gpsPoints)} fixes not listed`;
  const archive = `${info.zip_path.split(/[\\/]/).pop() ?? info.zip_path} · ${sizeText(info.zip_size)}`;
  const facts: [string, string][] = [
    ["Where", whereText(info)],
    ["Coordinates", crs],
    ["When", when],
    ["Exported", exported],
    ["Who", d.who],
    ["GPS track", gps],
    ["Archive", archive],
  ];
  if (info.session_description) facts.push(["Description", info.session_description]);
  p.table({
    theme: "plain",
    body: facts,
    styles: { fontSize: 8.5, cellPadding: 1.2, textColor: COLOURS.text },
    columnStyles: { 0: { cellWidth: 24, fontStyle: "bold", textColor: COLOURS.muted } },
    didDrawCell: hair(p),
  });
  p.afterTable(6);

  const counts = (table: string, kind: MediaItem["kind"]) => {
    let n = 0;
    for (const [key, items] of d.mediaByObject) if (key.startsWith(`${table}/`)) n += items.filter((m) => m.kind === kind).length;
    return n;
  };
  const dash = (n: number) => (n ? countText(n) : "-");
  const tableOpts = {
    styles: { fontSize: 8, cellPadding: 1.3, textColor: COLOURS.text },
    headStyles: { fillColor: COLOURS.primary, textColor: COLOURS.cream, fontStyle: "bold" as const },
    alternateRowStyles: { fillColor: COLOURS.zebra },
    columnStyles: { 2: { halign: "right" as const }, 3: { halign: "right" as const }, 4: { halign: "right" as const }, 5: { halign: "right" as const } },
    theme: "plain" as const,
    didDrawCell: hair(p),
  };

  const layered = info.layers.filter((l) => l.source === "survey" && l.fields.length > 0 && !l.parent_table);
  p.ensure(20);
  p.font("bold", 11, COLOURS.text);
  const head = `Layers · ${layered.length}`;
  p.text(head, p.margin, p.y);
  if (d.loose.length) {
    const w = p.textW(head);
    p.font("normal", 7.5, COLOURS.muted);
    p.text("plus the loose photos and videos", p.margin + w + 2, p.y + 1.2);
  }
  p.y += p.lh(11) + 1;
  p.table({
    ...tableOpts,
    head: [["Layer", "Geometry", "Objects", "Fields", "Photos", "Videos"]],
    body: layered.length
      ? layered.map((l, i) => [
          `${i + 1}. ${displayName(l)}`, l.geometry_type ?? "-", countText(l.feature_count),
          countText(l.fields.filter((f) => f.kind !== "photo" && f.kind !== "video").length),
          dash(counts(l.table, "photo")), dash(counts(l.table, "video")),
        ])
      : [[{ content: "no layers - an unlayered survey", colSpan: 6 }]],
  });
  p.afterTable(6);

  const others = info.layers.filter(
    (l) => l.source === "survey" && l.fields.length === 0 && !l.parent_table &&
      l.table !== "ketlo_survey_layers" && l.table !== "kantorive_survey_layers" && (l.geometry_column || l.data_type === "features"),
  );
  if (others.length) {
    const loosePhotos = d.loose.filter((m) => m.kind === "photo").length;
    const looseVideos = d.loose.length - loosePhotos;
    p.ensure(20);
    p.font("bold", 11, COLOURS.text);
    p.text("Other items", p.margin, p.y);
    p.y += p.lh(11) + 1;
    p.table({
      ...tableOpts,
      head: [["Table", "Geometry", "Rows", "Fields", "Photos", "Videos"]],
      body: others.map((l) => [
        displayName(l), l.geometry_type ?? "-", countText(l.feature_count), countText(l.columns.length),
        dash(l.table === "photos" ? loosePhotos : counts(l.table, "photo")), dash(l.table === "videos" ? looseVideos : counts(l.table, "video")),
      ]),
    });
    p.afterTable(6);
  }

  const datasets: string[] = [];
  for (const r of info.reference_layers ?? []) {
    const m = r.metadata ?? {};
    if (m.geometry_type === null) continue;
    datasets.push(`${str(m.name) || r.file} (${str(m.source) || "-"}, ${str(m.feature_count) || "?"} features)`);
  }
  for (const t of info.tilesets ?? []) {
    const name = str(t.manifest?.name) || t.info?.name || t.file;
    const kind = t.is_vector ? "vector tiles" : t.info?.format || "raster";
    datasets.push(`${name} (${kind}, z${t.info?.min_zoom ?? "?"} to ${t.info?.max_zoom ?? "?"})`);
  }
  if (datasets.length) {
    p.ensure(20);
    p.font("bold", 11, COLOURS.text);
    p.text(`Datasets in the backup · ${datasets.length}`, p.margin, p.y);
    p.y += p.lh(11) + 1;
    p.table({ theme: "plain", body: datasets.map((x) => [x]), styles: { fontSize: 8, cellPadding: 1 } });
    p.afterTable(6);
  }
}
