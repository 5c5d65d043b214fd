// What the bundle panel reads of the map: the rasters and vector layers as
// the plan takes them, and the drawn shapes with the clip shape they make.

import { useMemo } from "react";
import { mapHandle } from "../../map/handle";
import { useDocuments } from "../../state/documents";
import { useMapView } from "../../state/mapView";
import { clipShape, type ClipFeature } from "../clip/clipRules";
import { clipFile } from "../clip/clipState";
import { geometryKind, type PlanLayer, type PlanRaster } from "./plan";

export type MapRaster = PlanRaster & { nativeZoom: number };
export type MapLayer = PlanLayer & { identifier: string; color: string; geometry: string; count: number };

function useDrawn(): ClipFeature[] {
  const version = useMapView((s) => s.drawVersion);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => (mapHandle.get()?.drawnShapes() ?? []) as ClipFeature[], [version]);
}

export function useMapInputs() {
  const rasterEntries = useDocuments((s) => s.rasters);
  const vectorLayers = useDocuments((s) => s.vectorLayers);
  const vectorFiles = useDocuments((s) => s.vectorFiles);
  const file = clipFile.use((s) => s.file);
  const picked = clipFile.use((s) => s.picked);
  const drawn = useDrawn();

  const rasters: MapRaster[] = rasterEntries.map((r) => ({
    id: r.view.id, path: r.view.path, name: r.view.name, opacity: r.opacity, nativeZoom: r.view.native_zoom,
    facts: r.view.data_type ? { data_type: r.view.data_type, native_zoom: r.view.native_zoom } : null,
  }));
  const layers: MapLayer[] = vectorLayers.map((l) => {
    const geometryType = l.tilejson?.geometry_type || l.layer.geometry_type;
    return {
      key: l.key, sessionId: l.sessionId, table: l.table, geometryType, style: l.style,
      path: vectorFiles.find((f) => f.id === l.sessionId)?.path ?? "",
      identifier: l.layer.identifier || l.table, color: l.style.color, geometry: geometryKind(geometryType), count: l.layer.feature_count,
    };
  });
  const fileInfo = file ? { path: file.path, features: file.features } : null;
  const shape = useMemo(() => clipShape(drawn, fileInfo, picked), [drawn, file, picked]); // eslint-disable-line react-hooks/exhaustive-deps
  return { rasters, layers, drawn, shape };
}
