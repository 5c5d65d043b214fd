import { useMemo } from "react";
import { closeLayerEditor, keepEditedLayer, takenTables, useSurveyLayers } from "../../state/surveyLayers";
import { LayerEditor } from "./LayerEditor";

/** The layer editor over the page while a layer of the bundle is being edited. */
export function LayerEditorHost() {
  const editing = useSurveyLayers((s) => s.editing);
  const layers = useSurveyLayers((s) => s.layers);
  const index = editing?.index ?? null;
  const taken = useMemo(() => takenTables(layers, index), [layers, index]);
  if (!editing) return null;
  return <LayerEditor key={editing.opening} layer={editing.initial} taken={taken} onKeep={keepEditedLayer} onCancel={closeLayerEditor} />;
}
