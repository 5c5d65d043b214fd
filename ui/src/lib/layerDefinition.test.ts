import { describe, expect, it } from "vitest";
import { diagnosticsText, keptLayer, layerFromColumns, newLayer, type VectorColumn } from "./layerDefinition";

describe("layer definition rules", () => {
  it("makes fields from a vector layer's columns", () => {
    const cases: [VectorColumn, object][] = [
      [{ name: "OK", kind: "Integer", width: 1 }, { id: "ok", type: "C" }],
      [{ name: "COUNT", kind: "Integer", width: 10 }, { id: "count", type: "N", decimal: 0 }],
      [{ name: "Area m2", kind: "Real", width: 24 }, { id: "area_m2", type: "N" }],
      [{ name: "Note", kind: "String", width: 254, alias: " Remark " }, { id: "note", type: "T", maxlen: 254, label: "Remark" }],
      [{ name: "Memo", kind: "String", width: 0 }, { id: "memo", type: "T" }],
      [{ name: "2nd try", kind: "Date" }, { id: "f_2nd_try", type: "D" }],
      [{ name: "When", kind: "DateTime" }, { id: "when", type: "DT" }],
      [{ name: "Flag", kind: "Boolean" }, { id: "flag", type: "C" }],
      [{ name: "***", kind: "Time" }, { id: "field", type: "TM" }],
      [{ name: "fid", kind: "Integer64", width: 20 }, { id: "fid_1", type: "N", decimal: 0 }],
    ];
    const l = layerFromColumns({ name: "Parcels", geometry_type: "Multi Polygon", fields: cases.map(([c]) => c) }, []);
    cases.forEach(([, want], i) => expect(l.fields[i]).toMatchObject({ ...want, order: i }));
    expect(l.fields[4]).not.toHaveProperty("maxlen");
    expect(l).toMatchObject({ geometry: "polygon", table_slug: "parcels", label_field: "note" });
  });

  it("keeps ids and table names unique", () => {
    const l = layerFromColumns(
      { name: "1 Roads", geometry_type: null, fields: [{ name: "name", kind: "String" }, { name: "Name ", kind: "String" }] },
      ["l_1_roads", "l_1_roads_2"],
    );
    expect(l.fields.map((f) => f.id)).toEqual(["name_1", "name_1_2"]);
    expect(l.table_slug).toBe("l_1_roads_3");
    expect(l.geometry).toBe("point");
    expect(newLayer(["layer", "layer_2"]).table_slug).toBe("layer_3");
  });

  it("cleans the layer it hands back", () => {
    const kept = keptLayer({
      name: " Sites ", table_slug: "sites", geometry: "point", label_field: "", style: { x: 1 },
      fields: [
        { id: " a ", type: "T", label: " ", order: 5, hint: " ", default: "", maxlen: 0, options: [{ value: "x", label: "X" }] },
        { id: "b", type: "O", label: "B", order: 0, multi: true },
        { id: "c", type: "P", label: "C", order: 1, max_media: 3, required: true },
      ],
    });
    expect(kept).toEqual({
      name: "Sites", table_slug: "sites", geometry: "point", style: { x: 1 },
      fields: [
        { id: "a", type: "T", label: "a", order: 0 },
        { id: "b", type: "O", label: "B", order: 1, options: [], multi: true },
        { id: "c", type: "P", label: "C", order: 2, required: true, max_media: 3 },
      ],
    });
  });

  it("words the diagnostics of a read", () => {
    expect(diagnosticsText([])).toBeNull();
    expect(diagnosticsText([{ severity: "error", line: 3, message: "bad type" }])).toEqual({
      summary: "1 error: nothing was read. Correct it and read the text again.",
      lines: [{ error: true, text: "Line 3: bad type" }],
    });
    const two = diagnosticsText([{ severity: "error", field: "x", message: "m" }, { severity: "error", message: "n" }])!;
    expect(two.summary).toBe("2 errors: nothing was read. Correct them and read the text again.");
    expect(two.lines.map((l) => l.text)).toEqual(['Field "x": m', "n"]);
    expect(diagnosticsText([{ severity: "warning", message: "w" }])!.summary).toBe("Read, with 1 warning:");
  });
});
