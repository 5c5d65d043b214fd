// The report body after its summary: each style's layer layout run over the
// report layers, then the loose media (and the ledger's plates).

import { displayName, type Progress, type ReportData, type ReportLayer } from "../gather";
import type { ReportPage } from "../page";
import { cardLayer } from "./cards";
import { diary } from "./diary";
import {
  checklistLayer, datasheetLayer, dossierRecord, formRecord, magazineRecord, mapLayer, masterDetailLayer, stripsLayer,
  tableAndStripLayer,
} from "./records";
import { looseSection, plainLayerTable } from "./sections";
import {
  byFieldLayer, contactSheetLayer, groupsLayer, ledgerLayer, photoLogLayer, platesSection, spreadsheetLayer,
  technicalLayer, transposedLayer, type Plate,
} from "./tables";

export { layoutBooklet } from "./booklet";
export { diaryEntries } from "./diary";
export { mediaGroups } from "./sections";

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

/** Lets the page paint the progress between layers: laying out runs without a pause otherwise. */
const breathe = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function layoutStyle(style: string, p: ReportPage, d: ReportData, progress: Progress) {
  if (style === "diary") return diary(p, d, progress);
  const plates: Plate[] = [];
  const layout: LayerLayout = style === "ledger" ? (pg, _d, n, l) => ledgerLayer(pg, n, l, plates) : LAYOUTS[style] ?? LAYOUTS.cards;
  const n = d.layers.length;
  const share = style === "ledger" ? 0.4 : 0.45;
  for (const [i, l] of d.layers.entries()) {
    progress(`Laying out ${displayName(l.layer)}…`, 0.45 + (share * i) / Math.max(1, n));
    await breathe();
    if (l.layer.fields.length === 0) plainLayerTable(p, i + 1, l);
    else layout(p, d, i + 1, l);
  }
  looseSection(p, n + 1, d.loose);
  if (style === "ledger") platesSection(p, plates, progress);
}
