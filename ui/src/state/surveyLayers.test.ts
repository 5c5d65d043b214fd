import { describe, expect, it } from "vitest";
import type { LayerDefinition } from "../lib/layerDefinition";
import { closeLayerEditor, editLayer, keepEditedLayer, setLayers, surveyLayers, takenTables } from "./surveyLayers";

const layer = (table_slug: string, name = table_slug): LayerDefinition => ({ name, table_slug, geometry: "point", fields: [] });

describe("survey layers of the bundle", () => {
  it("gives the editor the other layers' tables, and puts a kept layer back where it was opened", () => {
    setLayers([layer("trees"), layer("roads")]);
    editLayer(1);
    const s = surveyLayers.get();
    expect(s.editing).toMatchObject({ index: 1, initial: layer("roads") });
    expect(takenTables(s.layers, s.editing!.index)).toEqual(["trees"]);
    keepEditedLayer(layer("streets", "Streets"));
    expect(surveyLayers.get()).toEqual({ layers: [layer("trees"), layer("streets", "Streets")], editing: null });

    editLayer(null, layer("wells"));
    expect(takenTables(surveyLayers.get().layers, surveyLayers.get().editing!.index)).toEqual(["trees", "streets"]);
    keepEditedLayer(layer("wells"));
    expect(surveyLayers.get().layers.map((l) => l.table_slug)).toEqual(["trees", "streets", "wells"]);

    editLayer(0);
    const opening = surveyLayers.get().editing!.opening;
    closeLayerEditor();
    editLayer(0);
    expect(surveyLayers.get().editing!.opening).not.toBe(opening);
    closeLayerEditor();
    expect(surveyLayers.get().layers).toHaveLength(3);
  });
});
