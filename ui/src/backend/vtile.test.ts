/// <reference types="node" />
// Decodes the vector tiles a C++ test wrote (build/test-artifacts/vtile) with
// the decoder the map's ecosystem uses, and compares them with what the
// GeoPackage held. scripts/test.sh runs the C++ tests first.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { VectorTile } from "@mapbox/vector-tile";
import { PbfReader } from "pbf";
import { describe, expect, it } from "vitest";

interface ExpectedFeature {
  id: number;
  type: number;
  properties: Record<string, string | number | boolean>;
}
interface ExpectedTile {
  layer: string;
  features: ExpectedFeature[];
}

const dir = resolve(
  process.env.OSTRAMERE_TILE_ARTIFACTS ??
    fileURLToPath(new URL("../../../build/test-artifacts/vtile", import.meta.url)),
);
const names = existsSync(dir) ? readdirSync(dir).filter((n) => n.endsWith(".mvt")) : [];

describe.skipIf(names.length === 0)(`vector tiles written by the back end (${dir})`, () => {
  for (const name of names) {
    it(`${name} decodes to the features and values of its layer`, () => {
      const tile = new VectorTile(new PbfReader(readFileSync(join(dir, name))));
      const expected = JSON.parse(
        readFileSync(join(dir, name.replace(/\.mvt$/, ".expected.json")), "utf8"),
      ) as ExpectedTile;
      expect(Object.keys(tile.layers)).toEqual([expected.layer]);
      const layer = tile.layers[expected.layer];
      expect(layer.extent).toBe(4096);
      expect(layer.version).toBe(2);
      expect(layer.length).toBe(expected.features.length);
      const got = [];
      for (let i = 0; i < layer.length; i++) {
        const f = layer.feature(i);
        // Every feature's geometry must load: rings and lines are whole.
        const geometry = f.loadGeometry();
        expect(geometry.length).toBeGreaterThan(0);
        got.push({ id: f.id, type: f.type, properties: f.properties });
      }
      expect(got).toEqual(expected.features);
    });
  }
});
