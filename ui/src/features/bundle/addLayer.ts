// The shell's "use as a bundle layer": a vector layer's columns become a
// capture layer at the end of the bundle setup, and the bundle panel shows.

import { layerFromColumns, type VectorLayerFacts } from "../../lib/layerDefinition";
import { keepLayer, takenTables } from "../../state/bundleSetup";
import { shell } from "../../state/shell";

export function addColumnsLayer(layer: VectorLayerFacts) {
  keepLayer(layerFromColumns(layer, takenTables()), null);
  shell.set({ page: "map", panel: "bundle" });
}
