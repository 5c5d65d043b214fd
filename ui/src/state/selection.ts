// The current object: the selection, the vector-file highlight and the
// identify popup's hits; map clicks, Escape, search picks and "open table"
// change them. A map tool takes the map's clicks, so it lives here too.

import { errorText, mapLayersApi, surveysApi, type IdentifyHit, type Json, type SearchHit } from "../backend";
import { newestAnswer } from "../lib/newest";
import { sortHits, surveyKey } from "../lib/survey";
import { mapHandle } from "../map/handle";
import { activeArchive, documents } from "./documents";
import { mapView } from "./mapView";
import { shell, showDockTab, type Tool } from "./shell";
import { createStore, useStore } from "./store";

export interface Selection {
  source: string;
  table: string;
  fid: number;
}

export interface VectorHighlight {
  key: string;
  fid: number;
}

export interface SelectionState {
  selection: Selection | null;
  vectorSelected: VectorHighlight | null;
  /** The identify popup's hits; `ticket` tells one click's answer from the next. */
  hits: { at: [number, number]; list: IdentifyHit[]; ticket: number } | null;
}

export const selectionStore = createStore<SelectionState>({ selection: null, vectorSelected: null, hits: null });

export const useSelection = <T,>(pick: (s: SelectionState) => T): T => useStore(selectionStore, pick);

const set = selectionStore.set;

/** A tool other than "none" closes the identify popup. */
export function setTool(tool: Tool) {
  shell.set({ tool });
  if (tool !== "none") set({ hits: null });
}

export function measure(kind: "line" | "area") {
  const t: Tool = `measure-${kind}`;
  setTool(shell.get().tool === t ? "none" : t);
}

const clicks = newestAnswer();
let clickCount = 0;

/** A map click: only the answer of the latest click is shown. */
export async function identifyAt(lon: number, lat: number, zoom: number) {
  const current = clicks.begin();
  const ticket = ++clickCount;
  set({ hits: null });
  const docs = documents.get();
  const { visible } = mapView.get();
  const info = activeArchive(docs);
  const tables = (info?.layers ?? [])
    .filter((l) => l.mappable && visible.has(surveyKey(l)))
    .map((l) => ({ source: l.source, table: l.table }));
  const bySession = new Map<string, string[]>();
  for (const l of docs.vectorLayers) {
    if (!visible.has(`vec:${l.key}`)) continue;
    bySession.set(l.sessionId, [...(bySession.get(l.sessionId) ?? []), l.table]);
  }
  try {
    const answers = await Promise.all([
      info && tables.length ? surveysApi.identify(info.id, lon, lat, zoom, tables) : Promise.resolve([]),
      ...[...bySession].map(([id, t]) => mapLayersApi.identifyVectorLayers(id, lon, lat, zoom, t)),
    ]);
    if (!current()) return;
    const list = sortHits(answers.flat());
    const first = list[0];
    set({
      hits: list.length ? { at: [lon, lat], list, ticket } : null,
      selection: list.length === 1 && first ? { source: first.source, table: first.table, fid: first.fid } : null,
    });
  } catch (err) {
    if (current()) {
      mapView.set({ mapError: errorText(err) });
      set({ hits: null });
    }
  }
}

/** Escape: a tool ends first; a second press clears the selection. */
export function escape(inField: boolean) {
  if (shell.get().tool !== "none") return shell.set({ tool: "none" });
  if (inField) return;
  clicks.drop();
  set({ selection: null, vectorSelected: null, hits: null });
}

/**
 * Select an object; with `follow` the map moves to it. Vector-file objects
 * (source = session id) set the vector highlight, survey objects the
 * selection. Reads for zooming fail quietly.
 */
export async function selectObject(key: Selection | null, follow = false) {
  const docs = documents.get();
  const vector = key ? docs.vectorLayers.find((l) => l.sessionId === key.source && l.table === key.table) : undefined;
  if (key && vector) {
    set({ vectorSelected: key.fid < 0 ? null : { key: vector.key, fid: key.fid } });
    if (follow && key.fid >= 0) {
      const row = await mapLayersApi.vectorLayerRow(key.source, key.table, key.fid).catch(() => null);
      if (row?.geometry) mapHandle.get()?.zoomToGeometry(row.geometry);
    }
    return;
  }
  set({ vectorSelected: null, selection: key });
  const archive = activeArchive(docs);
  if (key && follow && archive && key.fid >= 0) {
    const row = await surveysApi.getRow(archive.id, key.table, key.fid, key.source).catch(() => null);
    if (row?.geometry) mapHandle.get()?.zoomToGeometry(row.geometry as Json);
  }
}

/** "Open table" from a panel: the table without an object, in the table tab. */
export function openTable(source: string, table: string) {
  void selectObject({ source, table, fid: -1 });
  showDockTab("table");
}

/**
 * A picked search hit closes the identify popup; a row of a media field's
 * child table stands for its parent object; photos and videos also show the
 * media tab; others are selected and followed when they have a position.
 */
export async function pickSearchHit(hit: SearchHit) {
  const archive = activeArchive(documents.get());
  if (!archive) return;
  // The picked object takes the place of whatever a click showed before.
  clicks.drop();
  set({ hits: null });
  const child = archive.layers.find((l) => l.media_fields.some((m) => m.child_table === hit.table && l.source === hit.source));
  if (child) {
    const row = await surveysApi.getRow(archive.id, hit.table, hit.fid, hit.source).catch(() => null);
    const parent = Number(row?.properties.feature_id);
    const key = row && Number.isFinite(parent) && row.properties.feature_id !== null
      ? { source: hit.source, table: child.table, fid: parent }
      : { source: hit.source, table: hit.table, fid: hit.fid };
    return selectObject(key, true);
  }
  if (hit.table === "photos" || hit.table === "videos") showDockTab("media");
  return selectObject({ source: hit.source, table: hit.table, fid: hit.fid }, hit.lon !== null && hit.lat !== null);
}
