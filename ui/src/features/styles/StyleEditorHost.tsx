// The style editor wired to the workspace: the layer's entry, its opacity,
// and the style the shell stores when Apply is pressed.

import { mapLayersApi } from "../../backend";
import { documents, useDocuments } from "../../state/documents";
import { mapView, useMapView } from "../../state/mapView";
import { StyleEditor } from "./StyleEditor";

export function StyleEditorHost({ layerKey, onClose }: { layerKey: string; onClose(): void }) {
  const entry = useDocuments((s) => s.vectorLayers.find((l) => l.key === layerKey));
  const opacity = useMapView((s) => s.opacity[`vec:${layerKey}`] ?? 1);
  if (!entry) return null;
  return (
    <StyleEditor
      entry={entry}
      opacity={opacity}
      fields={() => mapLayersApi.vectorLayerFields(entry.sessionId, entry.table)}
      stats={(field) => mapLayersApi.vectorFieldStats(entry.sessionId, entry.table, field)}
      onOpacity={(v) => mapView.set((s) => ({ opacity: { ...s.opacity, [`vec:${layerKey}`]: v } }))}
      onApply={(style) => {
        documents.set((s) => ({ vectorLayers: s.vectorLayers.map((l) => (l.key === layerKey ? { ...l, style } : l)) }));
        onClose();
      }}
      onClose={onClose}
    />
  );
}
