// The project file: what is open, how it shows and the view, as two-space
// JSON. The reader is lenient about values and strict about what it is.

import { relativePath } from "../lib/paths";
import type { DisplayStyle } from "../lib/styles";

export const PROJECT_EXTENSION = "qvrd";
export const PROJECT_FILTER = { name: "Ostramere project", extensions: [PROJECT_EXTENSION] };

export interface PathEntry {
  path: string;
  relative?: string;
}
export interface SurveyEntry extends PathEntry {
  active: boolean;
  visible: string[];
  opacity: Record<string, number>;
  hover: string[];
}
export interface VectorTableEntry {
  table: string;
  visible: boolean;
  opacity: number;
  hover: boolean;
  style: DisplayStyle;
}
export interface VectorEntry extends PathEntry {
  layers: VectorTableEntry[];
}
export interface RasterEntryFile extends PathEntry {
  visible: boolean;
  opacity: number;
}
export interface ProjectFile {
  format: "ostramere-project";
  version: 1;
  app: string;
  saved: string;
  map: { center: [number, number]; zoom: number };
  basemap: { id: string; opacity: number };
  panel: "layers" | "clip" | "bundle" | null;
  bundle?: Record<string, unknown>;
  surveys: SurveyEntry[];
  vectors: VectorEntry[];
  rasters: RasterEntryFile[];
}

export const LIMITS = { surveys: 50, vectors: 500, tables: 2000, rasters: 500, keys: 10000 } as const;

/** A path entry with its relative path when the folder is near enough. */
export function pathEntry(folder: string, path: string): PathEntry {
  const rel = folder ? relativePath(folder, path) : null;
  return rel ? { path, relative: rel } : { path };
}

export function writeProject(p: ProjectFile): string {
  return JSON.stringify(p, null, 2);
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const unit = (v: unknown, d = 1) => clamp(num(v) ?? d, 0, 1);
const text = (v: unknown, d = "") => (typeof v === "string" ? v : d);
const texts = (v: unknown) =>
  Array.isArray(v) ? v.filter((s): s is string => typeof s === "string").slice(0, LIMITS.keys) : [];
const records = (v: unknown, cap: number): Obj[] => (Array.isArray(v) ? v.slice(0, cap).filter(isObj) : []);

function readPath(o: Obj): PathEntry | null {
  const path = o.path;
  if (typeof path !== "string" || path === "") return null;
  const rel = o.relative;
  const ok = typeof rel === "string" && rel !== "" && !rel.startsWith("/") && !/^[A-Za-z]:/.test(rel);
  return ok ? { path, relative: rel } : { path };
}

export class ProjectError extends Error {}

/** Reads a project text; throws ProjectError with the user-facing message. */
export function readProject(source: string): ProjectFile {
  let raw: unknown;
  try {
    raw = JSON.parse(source);
  } catch {
    throw new ProjectError("Not a Ostramere project: the file is not JSON");
  }
  if (!isObj(raw) || raw.format !== "ostramere-project") throw new ProjectError("Not a Ostramere project file");
  if (typeof raw.version !== "number" || raw.version > 1) {
    throw new ProjectError(`This project needs a newer Ostramere (file version ${String(raw.version)})`);
  }
  const map = isObj(raw.map) ? raw.map : {};
  const center = Array.isArray(map.center) ? map.center : [];
  const basemap = isObj(raw.basemap) ? raw.basemap : {};
  const panel = raw.panel === null ? null : raw.panel === "clip" || raw.panel === "bundle" ? raw.panel : "layers";

  const surveys: SurveyEntry[] = [];
  for (const o of records(raw.surveys, LIMITS.surveys)) {
    const p = readPath(o);
    if (!p) continue;
    const opacity: Record<string, number> = {};
    if (isObj(o.opacity)) {
      for (const [k, v] of Object.entries(o.opacity)) {
        const n = num(v);
        if (n !== null) opacity[k] = clamp(n, 0, 1);
      }
    }
    surveys.push({ ...p, active: o.active === true, visible: texts(o.visible), opacity, hover: texts(o.hover) });
  }
  const vectors: VectorEntry[] = [];
  for (const o of records(raw.vectors, LIMITS.vectors)) {
    const p = readPath(o);
    if (!p) continue;
    const layers = records(o.layers, LIMITS.tables)
      .filter((l) => typeof l.table === "string" && isObj(l.style))
      .map((l) => ({
        table: l.table as string,
        visible: l.visible !== false,
        opacity: unit(l.opacity),
        hover: l.hover === true,
        style: l.style as unknown as DisplayStyle,
      }));
    vectors.push({ ...p, layers });
  }
  const rasters: RasterEntryFile[] = [];
  for (const o of records(raw.rasters, LIMITS.rasters)) {
    const p = readPath(o);
    if (p) rasters.push({ ...p, visible: o.visible !== false, opacity: unit(o.opacity) });
  }
  const out: ProjectFile = {
    format: "ostramere-project",
    version: 1,
    app: text(raw.app),
    saved: text(raw.saved),
    map: {
      center: [clamp(num(center[0]) ?? 0, -180, 180), clamp(num(center[1]) ?? 0, -85, 85)],
      zoom: clamp(num(map.zoom) ?? 1, 0, 24),
    },
    basemap: { id: text(basemap.id), opacity: unit(basemap.opacity) },
    panel,
    surveys,
    vectors,
    rasters,
  };
  // The bundle panel owns its setup's reader; it is carried here untouched.
  if (isObj(raw.bundle)) out.bundle = raw.bundle;
  return out;
}

/** "The project opened without: …" from the failures, or null without any. */
export function openedWithout(failures: readonly { path: string; error: string }[]): string | null {
  if (failures.length === 0) return null;
  return "The project opened without: " + failures.map((f) => `${f.path}: ${f.error}`).join("; ");
}
