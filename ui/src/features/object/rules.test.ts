import { describe, expect, it } from "vitest";
import type { IdentifyHit, LayerInfo } from "../../backend";
import { attributes, firstGroup, groupHits, isIdLike, mediaRootOf, positionLine, wrap } from "./rules";

const hit = (over: Partial<IdentifyHit>): IdentifyHit => ({
  source: "s1", table: "a", fid: 1, geometry_rank: 0, distance_m: 0, size_m: 0, title: null, properties: {}, lon: 10, lat: 50, x: null, y: null, ...over,
});
const layerInfo = (over: Partial<LayerInfo> = {}) => ({ fields: [], columns: [], media_fields: [], ...over }) as unknown as LayerInfo;
const entry = (table: string) => ({ key: `s1:${table}`, sessionId: "s1", table, layer: layerInfo() });

describe("hits by layer", () => {
  it("groups in the layers' order, starts at the first hit's layer, wraps both ways", () => {
    const hits = [hit({ table: "b", fid: 1 }), hit({ table: "a", fid: 2 }), hit({ table: "b", fid: 3 })];
    const groups = groupHits(hits, [entry("a"), entry("b"), entry("c")]);
    expect(groups.map((g) => [g.key, g.hits.map((h) => h.fid)])).toEqual([["s1:a", [2]], ["s1:b", [1, 3]]]);
    expect(firstGroup(groups, hits)).toBe("s1:b");
    expect([wrap(3, 3), wrap(-1, 3), wrap(1, 3)]).toEqual([0, 2, 1]);
  });

  it.each([
    [{ geometry_rank: 0, fid: 4, distance_m: 0 }, "Point · fid 4 · under the click"],
    [{ geometry_rank: 2, fid: 9, distance_m: 3.25 }, "Polygon · fid 9 · 3.3 m from the click"],
  ] as const)("position %#", (h, text) => expect(positionLine(h)).toBe(text));
});

describe("attributes", () => {
  const uuid = "3F2B8C1E-9D4A-4E7B-A1C2-5E6F7A8B9C0D";
  it.each([[uuid, true], ["a".repeat(24), true], ["a".repeat(23), false], [" x ", false], [42, false]])("id-like %s", (v, yes) => {
    expect(isIdLike(v)).toBe(yes);
  });

  it("orders by declared fields, hides system and id-like columns of a survey-like layer, and lifts structured values", () => {
    const layer = layerInfo({
      fields: [{ id: "h", column: "height", label: "Height", kind: "number", required: false }],
      columns: ["name", "height", "uid", "device_id", "items", "tags", "extra", "photo", "photo_thumb"],
      media_fields: [{ id: "photo", label: "Photo", kind: "photo", column: "photo", thumb_column: "photo_thumb", count_column: null, items_column: null, child_table: null }],
    });
    const { plain, sections } = attributes(
      {
        name: "oak", height: 12, uid: uuid, device_id: "d1", empty: "", none: null, photo: "photos/a.jpg", photo_thumb: "x",
        items: '[{"path":"photos/x/a.jpg","thumb":"/9j/","size":3}]', tags: ["a", { b: 1 }], extra: '{"k":1}', accuracy: 3.14,
      },
      layer,
    );
    expect(plain.map((a) => [a.label, a.value])).toEqual([["Height", "12"], ["name", "oak"]]);
    expect(sections).toEqual([
      { kind: "table", label: "items", count: 1, columns: ["path", "size"], thumbs: true, rows: [{ path: "photos/x/a.jpg", thumb: "/9j/", size: 3 }] },
      { kind: "chips", label: "tags", count: 2, items: ["a", '{"b":1}'] },
      { kind: "object", label: "extra", entries: [["k", 1]] },
    ]);
  });

  it("shows every column of a plain layer, metric ones with one decimal", () => {
    const { plain } = attributes({ uid: "3f2b8c1e-9d4a-4e7b-a1c2-5e6f7a8b9c0d", accuracy: 3.14159, note: "[not json" }, layerInfo());
    expect(plain.map((a) => a.value)).toEqual(["3f2b8c1e-9d4a-4e7b-a1c2-5e6f7a8b9c0d", "3.1", "[not json"]);
  });
});

describe("media of a merged survey", () => {
  const merged = new Set(["s1"]);
  it.each([
    ["s1", "site 2", "s1/site%202"], // each archive's folder, by the name its objects carry
    ["s1", "", null],
    ["s1", 7, null],
    ["s2", "site", null], // a vector file without a media folder
  ])("session %s, qv_source %j", (source, from, root) => {
    expect(mediaRootOf({ source, properties: { qv_source: from } }, merged)).toBe(root);
  });
});
