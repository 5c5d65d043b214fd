// The table as a tab of the dock: which tables exist, how their rows are
// fetched, and what a row click asks of the shell.

import { useMemo } from "react";
import { mapLayersApi, surveysApi, type RowQuery } from "../../backend";
import type { DockPanelProps } from "../../components/shell/dockPanel";
import { useSelection } from "../../state/selection";
import { AttributeTable } from "./AttributeTable";
import { useTableRequest } from "./request";
import { surveyTableName, type TableEntry } from "./rules";

export function TablePanel({ archive, vectorFiles, vectorLayers, selection, onSelect }: DockPanelProps) {
  const request = useTableRequest();
  const vectorSelected = useSelection((s) => s.vectorSelected);
  const entries = useMemo<TableEntry[]>(() => {
    const out: TableEntry[] = [];
    for (const l of archive?.layers ?? []) {
      if (l.data_type === "features" || l.geometry_column) out.push({ source: l.source, table: l.table, layer: l, name: surveyTableName(l), vector: false });
    }
    for (const f of vectorFiles) {
      for (const l of f.layers) out.push({ source: f.id, table: l.table, layer: l, name: `${f.name} / ${l.display_name || l.table}`, vector: true });
    }
    return out;
  }, [archive, vectorFiles]);

  // A vector file's object is highlighted through its own selection.
  const vector = vectorSelected ? vectorLayers.find((l) => l.key === vectorSelected.key) : undefined;
  const shown = vector && vectorSelected ? { source: vector.sessionId, table: vector.table, fid: vectorSelected.fid } : selection;

  const fetchRows = (e: TableEntry, q: RowQuery) =>
    e.vector ? mapLayersApi.vectorLayerRows(e.source, e.table, q) : surveysApi.queryRows(archive!.id, e.table, q, e.source);

  return <AttributeTable entries={entries} fetchRows={fetchRows} selection={shown} request={request} onSelect={onSelect} />;
}
