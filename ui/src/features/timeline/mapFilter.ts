// The map shows only what was captured up to the cutoff: every layer of a
// survey table with a time column gets the comparison added to its own filter.

import type { FilterSpecification, Map as MlMap } from "maplibre-gl";
import type { BackupInfo } from "../../backend";
import { surveyKey } from "../../lib/survey";
import { timeColumn } from "./rules";

const own = new WeakMap<MlMap, Map<string, FilterSpecification | undefined>>();

export function applyCutoff(map: MlMap, info: BackupInfo | null, cutoff: string | null) {
  let saved = own.get(map);
  if (!saved) own.set(map, (saved = new Map()));
  const layers = map.getStyle()?.layers ?? [];
  for (const l of info?.layers ?? []) {
    const col = timeColumn(l.columns);
    if (!col || !l.mappable) continue;
    const prefix = surveyKey(l) + "-";
    for (const ml of layers) {
      if (!ml.id.startsWith(prefix) || !map.getLayer(ml.id)) continue;
      // Layers are rebuilt per archive: their own filters are kept per archive.
      const key = `${info!.id}|${ml.id}`;
      if (!saved.has(key)) saved.set(key, map.getFilter(ml.id) ?? undefined);
      const base = saved.get(key);
      if (cutoff === null) {
        map.setFilter(ml.id, base ?? null);
        continue;
      }
      const cut = ["<=", ["to-string", ["coalesce", ["get", col], ""]], cutoff] as FilterSpecification;
      map.setFilter(ml.id, base ? (["all", base, cut] as FilterSpecification) : cut);
    }
  }
}
