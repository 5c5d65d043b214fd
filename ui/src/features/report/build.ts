// One report from start to bytes: gather, frame, maps, summary, body, page
// numbers. Progress only ever moves forward.

import type { BackupInfo } from "../../backend";
import { styleById, styleMargins } from "./catalogue";
import { gatherReport, type Progress, type ReportSource } from "./gather";
import { fetchLayerMaps, fetchObjectMaps, TileCache, type PictureMaker } from "./maps";
import { ReportPage, type FontFiles, type Paper } from "./page";
import { layoutBooklet, layoutStyle } from "./styles/index";
import { generatedText, reportTitle, writeSummary } from "./summary";
import { forwardProgress } from "./values";

export interface ReportOptions {
  paper: Paper;
  style: string;
  includeGpsFixes: boolean;
  appVersion: string;
}

export interface ReportDeps {
  source: ReportSource;
  fonts: () => Promise<FontFiles>;
  /** Basemap pictures for the map styles; without them the maps are schematic. */
  maps?: { cache: TileCache; make: PictureMaker };
  now?: () => Date;
}

export async function buildReport(deps: ReportDeps, info: BackupInfo, o: ReportOptions, report: Progress): Promise<ArrayBuffer> {
  const progress = forwardProgress(report);
  const style = styleById(o.style);
  const fonts = deps.fonts();
  const data = await gatherReport(deps.source, info, o.includeGpsFixes, progress);
  const p = new ReportPage({
    paper: o.paper,
    orientation: style.orientation,
    margins: styleMargins(style.id),
    foot: `${reportTitle(info)} · ${style.name} · Ostramere ${o.appVersion}`,
    fonts: await fonts,
  });
  if (deps.maps && style.id === "map") await fetchLayerMaps(data, p.contentW, deps.maps.cache, deps.maps.make, progress);
  if (deps.maps && style.id === "map-cards") await fetchObjectMaps(data, p.contentW, deps.maps.cache, deps.maps.make, progress);
  progress("Writing the summary…", 0.42);
  const now = deps.now?.() ?? new Date();
  if (style.id === "booklet") {
    const summary = () => writeSummary(p, data, style.name, o.appVersion, o.includeGpsFixes, "plain", now);
    layoutBooklet(p, data, { styleName: style.name, version: o.appVersion, generated: generatedText(now), writeSummary: summary }, progress);
  } else {
    const band = style.id === "dossier" || style.id === "magazine";
    writeSummary(p, data, style.name, o.appVersion, o.includeGpsFixes, band ? "band" : "plain", now);
    await layoutStyle(style.id, p, data, progress);
  }
  progress("Numbering pages…", 0.95);
  const bytes = p.finish();
  progress("Done", 1);
  return bytes;
}
