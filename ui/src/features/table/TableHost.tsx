// The table wired to the workspace: which tables exist, how their rows are
// fetched, and what a row click does to the map.

import { useMemo } from "react";
import { mapLayersApi, surveysApi, type Json } from "../../backend";
import { mapHandle } from "../../map/handle";
import { activeArchive, useWorkspace, workspace } from "../../state/workspace";
import { AttributeTable, type Selected } from "./AttributeTable";
import { useTableRequest } from "./request";
import { surveyTableName, type TableEntry } from "./rules";

/** The bounding box of a GeoJSON geometry, or null when it has no coordinates. */
export function geometryBounds(g: Json | null): [number, number, number, number] | null {
  const b = [Infinity, Infinity, -Infinity, -Infinity];
  const walk = (c: unknown) => {
    if (!Array.isArray(c)) return;
    if (typeof c[0] === "number" && typeof c[1] === "number") {
      b[0] = Math.min(b[0], c[0]); b[1] = Math.min(b[1], c[1]); b[2] = Math.max(b[2], c[0]); b[3] = Math.max(b[3], c[1]);
      return;
    }
    c.forEach(walk);
  };
  const visit = (geom: unknown) => {
    if (!geom || typeof geom !== "object") return;
    const o = geom as { coordinates?: unknown; geometries?: unknown[] };
    if (o.geometries) o.geometries.forEach(visit);
    walk(o.coordinates);
  };
  visit(g);
  return Number.isFinite(b[0]) ? (b as [number, number, number, number]) : null;
}

export function TableHost() {
  const info = useWorkspace(activeArchive);
  const files = useWorkspace((s) => s.vectorFiles);
  const selection = useWorkspace((s) => s.selection);
  const { request } = useTableRequest();
  const entries = useMemo<TableEntry[]>(() => {
    const out: TableEntry[] = [];
    for (const l of info?.layers ?? []) {
      if (l.data_type === "features" || l.geometry_column) out.push({ source: l.source, table: l.table, layer: l, name: surveyTableName(l), vector: false });
    }
    for (const f of files) {
      for (const l of f.layers) out.push({ source: f.id, table: l.table, layer: l, name: `${f.name} / ${l.display_name || l.table}`, vector: true });
    }
    return out;
  }, [info, files]);

  const fetchRows = (e: TableEntry, q: Parameters<typeof surveysApi.queryRows>[2]) =>
    e.vector ? mapLayersApi.vectorLayerRows(e.source, e.table, q) : surveysApi.queryRows(info!.id, e.table, q, e.source);

  const onSelect = (sel: Selected, follow: boolean) => {
    workspace.set({ selection: sel });
    if (!follow) return;
    const e = entries.find((x) => x.source === sel.source && x.table === sel.table);
    if (!e) return;
    const read = e.vector ? mapLayersApi.vectorLayerRow(e.source, e.table, sel.fid) : surveysApi.getRow(info!.id, e.table, sel.fid, e.source);
    read.then(
      (row) => {
        const b = geometryBounds(row.geometry);
        if (b) mapHandle.get()?.zoomTo(b);
      },
      () => undefined,
    );
  };

  return <AttributeTable entries={entries} fetchRows={fetchRows} selection={selection} request={request} onSelect={onSelect} />;
}
