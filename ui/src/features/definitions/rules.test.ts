import { describe, expect, it } from "vitest";
import type { CsvReading, FieldDefinition } from "../../backend";
import type { LayerDefinition } from "../../lib/layerDefinition";
import {
  applyRead,
  canKeep,
  colourText,
  colourValue,
  labelFieldChoices,
  moveField,
  optionsText,
  parseDefault,
  parseOptions,
  removeField,
  typedCount,
  withType,
} from "./rules";

const field = (id: string, type = "T", extra: Partial<FieldDefinition> = {}): FieldDefinition => ({ id, type, label: "", order: 0, ...extra });

describe("layer editor rules", () => {
  it("turns typed defaults into values by the field's type, keeping what gives none", () => {
    const cases: [string, boolean, string, unknown][] = [
      ["N", false, " 2.5 ", 2.5],
      ["N", false, "abc", "abc"],
      ["N", false, "", undefined],
      ["R", false, "4 stars", 4],
      ["R", false, "many", "many"],
      ["O", true, " a | |b ", ["a", "b"]],
      ["O", true, "|", "|"],
      ["O", false, " good ", "good"],
      ["T", false, "   ", undefined],
    ];
    for (const [type, multi, text, want] of cases) expect(parseDefault({ type, multi }, text), `${type} ${text}`).toEqual(want);
  });

  it("reads and writes option lists", () => {
    expect(parseOptions(" good : Good | |fair:|:nothing| poor:Poor:ish ")).toEqual([
      { value: "good", label: "Good" },
      { value: "fair", label: "fair" },
      { value: "poor", label: "Poor:ish" },
    ]);
    expect(optionsText([{ value: "a", label: "a" }, { value: "b", label: "Bee" }])).toBe("a|b:Bee");
  });

  it("reads typed counts from the integer they start with", () => {
    const cases: [string, number, number | undefined][] = [
      ["3.7", 0, 3],
      ["-2", 0, 0],
      ["x", 1, 1],
      ["0", 1, 1],
      ["", 1, undefined],
    ];
    for (const [text, least, want] of cases) expect(typedCount(text, least), text).toBe(want);
  });

  it("clears the default on a type change and keeps options only on options fields", () => {
    const o = field("c", "O", { default: "good", multi: true, options: [{ value: "good", label: "Good" }] });
    expect(withType(o, "T")).toEqual({ id: "c", type: "T", label: "", order: 0 });
    expect(withType(field("d", "T", { default: "x" }), "O")).toEqual({ id: "d", type: "O", label: "", order: 0, options: [] });
  });

  it("renumbers fields after a move or removal", () => {
    const fs = [field("a"), field("b", "T", { order: 1 }), field("c", "T", { order: 2 })];
    expect(moveField(fs, 2, -1).map((f) => [f.id, f.order])).toEqual([["a", 0], ["c", 1], ["b", 2]]);
    expect(moveField(fs, 0, -1).map((f) => f.id)).toEqual(["a", "b", "c"]);
    expect(removeField(fs, 0).map((f) => [f.id, f.order])).toEqual([["b", 0], ["c", 1]]);
  });

  it("shows and takes colours as opaque ARGB integers", () => {
    const shown: [unknown, string][] = [
      [undefined, "#04424E"],
      [4278190080 + 0x12ab34, "#12AB34"],
      [-16777216 + 0xff, "#0000FF"],
    ];
    for (const [colour, text] of shown) expect(colourText(colour)).toBe(text);
    expect(colourValue("#12ab34")).toBe(4278190080 + 0x12ab34);
    expect(colourValue("12AB34FF")).toBe(4278190080 + 0x12ab34);
    expect(colourValue("red")).toBe(4278190080);
  });

  it("offers text and options fields as label field, and keeps only a named, sound layer with a free table", () => {
    expect(labelFieldChoices([field("a", "T", { label: "Alpha" }), field("n", "N"), field("o", "O"), field(" ", "T")])).toEqual([
      { id: "a", text: "Alpha" },
      { id: "o", text: "o" },
    ]);
    const l: LayerDefinition = { name: " Trees ", table_slug: "trees", geometry: "point", fields: [] };
    expect(canKeep(l, [], ["roads"])).toBe(true);
    expect(canKeep(l, [], ["trees"])).toBe(false);
    expect(canKeep(l, ["A problem."], [])).toBe(false);
    expect(canKeep({ ...l, name: "  " }, [], [])).toBe(false);
  });

  it("applies a read of definition text only when it holds one layer without errors", () => {
    const base: LayerDefinition = {
      name: "Old", table_slug: "old", geometry: "point", fields: [field("keep")], label_field: "keep", style: { x: 1 },
    };
    const layerDef = (name: string | undefined, ids: string[]) => ({
      kind: "layer" as const, ...(name ? { name } : {}), geometry: "polygon" as const, table_slug: "", csv: "",
      fields: ids.map((id) => field(id)),
    });
    const reply = (definitions: CsvReading["definitions"], diagnostics: CsvReading["diagnostics"] = []): CsvReading =>
      ({ definitions, diagnostics, separator: "comma" });
    const errorDiag = { severity: "error" as const, code: "type_unknown" as const, line: 3, message: "Unknown type." };

    expect(applyRead(base, reply([], [errorDiag]))).toEqual({ diagnostics: [errorDiag], error: null, layer: null });
    expect(applyRead(base, reply([layerDef("A", []), layerDef("B", [])])).error).toBe(
      "The text holds 2 definitions. Import it with CSV… under the bundle's Layers, where each becomes its own layer or form.",
    );
    expect(applyRead(base, reply([{ ...layerDef("F", []), kind: "form" }])).error).toBe(
      `That is a form ("# form:"), not a layer: add it under the bundle's Forms.`,
    );
    const named = applyRead(base, reply([layerDef("Parcels", ["pid", "keep"])]));
    expect(named).toMatchObject({ follow: true, layer: { name: "Parcels", geometry: "polygon", label_field: "keep", style: { x: 1 }, table_slug: "old" } });
    expect(named.layer?.fields.map((f) => [f.id, f.order])).toEqual([["pid", 0], ["keep", 1]]);
    const unnamed = applyRead(base, reply([layerDef(undefined, ["other"])]));
    expect(unnamed).toMatchObject({ follow: false, layer: { name: "Old" } });
    expect(unnamed.layer).not.toHaveProperty("label_field");
  });
});
