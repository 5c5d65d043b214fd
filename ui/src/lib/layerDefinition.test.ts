import { describe, expect, it } from "vitest";
import type { InspectedField } from "../backend";
import { diagnosticsText, keptLayer, layerFromColumns, newLayer } from "./layerDefinition";

const column = (name: string, kind: string, width: number | null = null, alias: string | null = null): InspectedField => ({ name, kind, width, alias });

describe("layer definition rules", () => {
  it("makes fields from a vector layer's columns", () => {
    const cases: [InspectedField, object][] = [
      [column("OK", "Integer", 1), { id: "ok", type: "C" }],
      [column("COUNT", "Integer", 10), { id: "count", type: "N", decimal: 0 }],
      [column("Area m2", "Real", 24), { id: "area_m2", type: "N" }],
      [column("Note", "String", 254, " Remark "), { id: "note", type: "T", maxlen: 254, label: "Remark" }],
      [column("Memo", "String", 0), { id: "memo", type: "T" }],
      [column("2nd try", "Date"), { id: "f_2nd_try", type: "D" }],
      [column("When", "DateTime"), { id: "when", type: "DT" }],
      [column("Flag", "Boolean"), { id: "flag", type: "C" }],
      [column("***", "Time"), { id: "field", type: "TM" }],
      [column("fid", "Integer64", 20), { id: "fid_1", type: "N", decimal: 0 }],
    ];
    const l = layerFromColumns({ name: "Parcels", geometry_type: "Multi Polygon", fields: cases.map(([c]) => c) }, []);
    cases.forEach(([, want], i) => expect(l.fields[i]).toMatchObject({ ...want, order: i }));
    expect(l.fields[4]).not.toHaveProperty("maxlen");
    expect(l).toMatchObject({ geometry: "polygon", table_slug: "parcels", label_field: "note" });
  });

  it("keeps ids and table names unique", () => {
    const l = layerFromColumns(
      { name: "1 Roads", geometry_type: "None", fields: [column("name", "String"), column("Name ", "String")] },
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
    expect(diagnosticsText([{ severity: "error", code: "type_unknown", line: 3, message: "bad type" }])).toEqual({
      summary: "1 error: nothing was read. Correct it and read the text again.",
      lines: [{ error: true, text: "Line 3: bad type" }],
    });
    const two = diagnosticsText([{ severity: "error", code: "type_empty", field: "x", message: "m" }, { severity: "error", code: "empty", message: "n" }])!;
    expect(two.summary).toBe("2 errors: nothing was read. Correct them and read the text again.");
    expect(two.lines.map((l) => l.text)).toEqual(['Field "x": m', "n"]);
    expect(diagnosticsText([{ severity: "warning", code: "columns_ignored", message: "w" }])!.summary).toBe("Read, with 1 warning:");
  });
});
