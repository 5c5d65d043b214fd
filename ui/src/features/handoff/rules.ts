// The hand-off dialog's choices as pure rules.

import type { BackupInfo } from "../../backend";
import type { Lookup } from "../convert/rules";

export type HandoffCrs = "keep" | "EPSG:4326" | "EPSG:3857" | "other";

export interface HandoffOutputs {
  shapefile: boolean;
  geojson: boolean;
  csv: boolean;
  gpkg: boolean;
  photos: boolean;
}

export const DEFAULT_OUTPUTS: HandoffOutputs = { shapefile: true, geojson: false, csv: true, gpkg: false, photos: true };

const OUTPUT_LABELS: Record<string, string> = {
  shapefile: "Shapefiles", geojson: "GeoJSON", csv: "CSV", gpkg: "GeoPackage", photos: "Photos and videos", index: "Photo index",
};

/** The result list's name of an output kind; an unknown kind shows its code. */
export const outputLabel = (kind: string) => OUTPUT_LABELS[kind] ?? kind;

export const filesText = (n: number) => `${n} file${n === 1 ? "" : "s"}`;

/** The coordinate system sent; undefined while "other" has no accepted text. */
export function handoffCrs(choice: HandoffCrs, lookup: Lookup): string | null | undefined {
  if (choice === "keep") return null;
  if (choice === "other") return lookup.state === "ok" ? lookup.input : undefined;
  return choice;
}

export function canExport(a: { survey: string | null; folder: string; outputs: HandoffOutputs; crs: string | null | undefined; busy: boolean }): boolean {
  return !!a.survey && !!a.folder && Object.values(a.outputs).some(Boolean) && a.crs !== undefined && !a.busy;
}

/** "As surveyed (<code>)", the name when there is no code, plain "As surveyed" without either. */
export function keepLabel(survey: Pick<BackupInfo, "crs"> | null): string {
  const c = survey?.crs?.code || survey?.crs?.name;
  return c ? `As surveyed (${c})` : "As surveyed";
}

export const surveyLabel = (s: Pick<BackupInfo, "session_title" | "surveyor_name">) => `${s.session_title ?? ""} · ${s.surveyor_name ?? ""}`;

/** The active survey when it is open, else the first open one. */
export function initialSurvey(surveys: readonly Pick<BackupInfo, "id">[], activeId: string | null): string | null {
  return surveys.find((s) => s.id === activeId)?.id ?? surveys[0]?.id ?? null;
}

/** "<n> warning(s): " and the first three joined by "; "; null without warnings. */
export function warningsLine(warnings: readonly string[]): string | null {
  if (warnings.length === 0) return null;
  return `${warnings.length} warning${warnings.length === 1 ? "" : "s"}: ${warnings.slice(0, 3).join("; ")}`;
}

/** The line under the typed coordinate system (the full stop is this dialog's own). */
export function lookupLine(lookup: Lookup): string {
  if (lookup.state === "bad") return "Not a coordinate system GDAL knows.";
  if (lookup.state === "ok") return lookup.units ? `${lookup.name ?? ""} · ${lookup.units}` : (lookup.name ?? "");
  return "";
}
