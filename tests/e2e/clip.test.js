// The clip and export panel in a real browser against the test host: a
// rectangle drawn over a raster, then a clipped MBTiles export whose tiles
// are read back with sqlite3.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { canvasLonLat, canvasPoint, shot, useHarness } from "./harness.js";

const h = useHarness({ name: "clip" });

// The XYZ tile of a position at a zoom.
function tileOf(lon, lat, z) {
  const n = 2 ** z;
  const x = Math.floor(((lon + 180) / 360) * n);
  const r = (lat * Math.PI) / 180;
  const y = Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * n);
  return { x, y };
}

test("a drawn rectangle clips an MBTiles export of a raster: its tiles stay inside the clip box", async () => {
  const p = await h.openPage(900, 600);
  const raster = join(h.work, "ortho.tif");
  await h.route("POST", "/__test/raster", { path: raster });
  await h.openRaster(p, raster);

  await p.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  const panel = p.getByTestId("side-panel");
  await panel.getByRole("heading", { name: "Clip shape" }).waitFor();
  assert.equal(await p.getByTestId("clip-status").textContent(), "No clip shape: the export takes whole layers.");
  // Without an output the export cannot start.
  assert.equal(await panel.getByRole("button", { name: "Export MBTiles" }).isDisabled(), true);

  await panel.getByRole("button", { name: "Draw a rectangle" }).click();
  const a = await canvasPoint(p, 0.4, 0.4);
  const b = await canvasPoint(p, 0.6, 0.6);
  await p.mouse.click(a.x, a.y);
  await p.mouse.move(b.x, b.y, { steps: 5 });
  await p.mouse.click(b.x, b.y);
  await p.waitForFunction(() => document.querySelector("[data-testid=clip-status]").textContent.startsWith("Clip:"));
  assert.equal(await p.getByTestId("clip-status").textContent(), "Clip: 1 drawn shape. The dimmed area is dropped.");
  const [west, north] = await p.evaluate(([x, y]) => {
    const m = window.__ostramereTestHost.map;
    const box = m.getCanvas().getBoundingClientRect();
    return m.unproject([x - box.left, y - box.top]).toArray();
  }, [a.x, a.y]);
  const [east, south] = await p.evaluate(([x, y]) => {
    const m = window.__ostramereTestHost.map;
    const box = m.getCanvas().getBoundingClientRect();
    return m.unproject([x - box.left, y - box.top]).toArray();
  }, [b.x, b.y]);
  await panel.getByRole("button", { name: "Draw a rectangle" }).click();

  // Few zooms keep the export quick.
  await panel.locator("#clip-min-zoom").fill("14");
  await panel.locator("#clip-max-zoom").fill("16");
  await p.waitForFunction(() => / over the clip's box\.$/.test(document.querySelector("[data-testid=clip-estimate]").textContent));
  assert.match(await p.getByTestId("clip-estimate").textContent(), /^Up to [\d,]+ tiles across zoom 14–16 over the clip's box\.$/);

  const out = join(h.work, "clipped.mbtiles");
  await h.route("POST", "/__test/dialog", [out]);
  await panel.getByRole("button", { name: "Browse" }).click();
  await p.waitForFunction((o) => document.querySelector("#clip-mbtiles-out").value === o, out);
  await shot(p, "clip-ready-900x600.png");

  const go = panel.getByRole("button", { name: "Clip and export MBTiles" });
  assert.equal(await go.isDisabled(), false);
  await go.click();
  await panel.getByText("Basemap ready").waitFor({ timeout: 120000 });
  assert.match(await panel.textContent(), /[\d,]+ tiles, [\d.]+ (B|KB|MB), (WEBP|PNG), zoom 14–16\. It is on the map as a raster\./);
  await p.waitForFunction(() => document.querySelector("[data-testid=status-line]").textContent.includes("Rasters: 2"));
  await shot(p, "clip-done-900x600.png");
  assert.ok(existsSync(out));

  // Every tile at the finest zoom lies within the clip box (one tile of slack for the edges).
  const [minX, maxX, minRow, maxRow, n] = execFileSync("sqlite3", [out,
    "select min(tile_column), max(tile_column), min(tile_row), max(tile_row), count(*) from tiles where zoom_level = 16"])
    .toString().trim().split("|").map(Number);
  assert.ok(n > 0, "the export wrote tiles at zoom 16");
  const nw = tileOf(west, north, 16);
  const se = tileOf(east, south, 16);
  const flip = (y) => 2 ** 16 - 1 - y;
  assert.ok(minX >= nw.x - 1 && maxX <= se.x + 1, `columns ${minX}..${maxX} within ${nw.x}..${se.x}`);
  assert.ok(minRow >= flip(se.y) - 1 && maxRow <= flip(nw.y) + 1, `rows ${minRow}..${maxRow} within ${flip(se.y)}..${flip(nw.y)}`);
  await p.context().close();

  // The same panel at a large window.
  const big = await h.openPage(1600, 1000);
  await h.openRaster(big, raster);
  await big.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  await big.getByTestId("side-panel").getByRole("heading", { name: "Export", exact: true }).waitFor();
  await shot(big, "clip-panel-1600x1000.png");
  await big.context().close();
});

test("a polygon file clips a GeoTIFF export: lines skipped, JPEG for an 8-bit raster, a COG by gdalinfo", async () => {
  const p = await h.openPage(900, 600);
  const raster = join(h.work, "ortho2.tif");
  await h.route("POST", "/__test/raster", { path: raster });
  await h.openRaster(p, raster);

  await p.waitForFunction(() => { const m = window.__ostramereTestHost.map; return m.getZoom() > 10 && !m.isMoving(); });
  // Five small squares and two lines across the middle of the view.
  const ll = (fx, fy) => canvasLonLat(p, fx, fy);
  const features = [];
  for (let i = 0; i < 5; i++) {
    const [w, n] = await ll(0.3 + i * 0.08, 0.45);
    const [e, s] = await ll(0.35 + i * 0.08, 0.55);
    features.push({ type: "Feature", properties: { n: i }, geometry: { type: "Polygon", coordinates: [[[w, s], [e, s], [e, n], [w, n], [w, s]]] } });
  }
  for (let i = 0; i < 2; i++) {
    features.push({ type: "Feature", properties: {}, geometry: { type: "LineString", coordinates: [await ll(0.3, 0.4 + i * 0.1), await ll(0.7, 0.4 + i * 0.1)] } });
  }
  const shapes = join(h.work, "shapes.geojson");
  writeFileSync(shapes, JSON.stringify({ type: "FeatureCollection", features }));

  await p.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  const panel = p.getByTestId("side-panel");
  await h.route("POST", "/__test/dialog", [[shapes]]);
  await panel.getByRole("button", { name: "Pick a polygon file" }).click();
  await panel.getByText(/^5 polygons, 2 other features skipped · .+/).waitFor();
  assert.equal(await p.getByTestId("clip-status").textContent(), "Clip: 5 of 5 from shapes.geojson. The dimmed area is dropped.");
  assert.match(await panel.textContent(), /None picked: all of them clip\./);

  await panel.getByRole("radio", { name: "GeoTIFF" }).check();
  assert.equal(await panel.locator("#clip-compression").inputValue(), "jpeg");
  assert.match(await panel.textContent(), /Smallest; imagery and orthophotos\. 8-bit only\. The raster's own coordinate system and resolution, with overviews/);
  const out = join(h.work, "clipped.tif");
  await h.route("POST", "/__test/dialog", [out]);
  await panel.getByRole("button", { name: "Browse" }).click();
  await p.waitForFunction((o) => document.querySelector("#clip-cog-out").value === o, out);
  await panel.getByRole("button", { name: "Clip and export GeoTIFF" }).click();
  await panel.getByText("GeoTIFF ready").waitFor({ timeout: 120000 });
  assert.match(await panel.textContent(), /\d+ × \d+ px, [\d.]+ (B|KB|MB)\./);
  await shot(p, "clip-cog-done-900x600.png");
  const info = execFileSync("gdalinfo", [out]).toString();
  assert.match(info, /LAYOUT=COG/);
  assert.match(info, /COMPRESSION=(YCbCr )?JPEG/);
  await p.context().close();
});

test("with only vector layers the kind is GeoPackage; the export lists its tables with ogrinfo's counts", async () => {
  const p = await h.openPage(900, 600);
  const trees = join(h.work, "trees.geojson");
  writeFileSync(trees, JSON.stringify({
    type: "FeatureCollection",
    features: [[11.252, 47.995], [11.258, 47.99], [11.262, 47.996]].map((c, i) => ({
      type: "Feature", properties: { name: `oak ${i + 1}` }, geometry: { type: "Point", coordinates: c },
    })),
  }));
  await h.route("POST", "/__test/dialog", [[trees]]);
  await p.getByRole("button", { name: "Vector", exact: true }).click();
  await p.waitForFunction(() => document.querySelector("[data-testid=status-line]").textContent.includes("Vector layers: 1 (1 shown)"), null, { timeout: 30000 });
  await p.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  const panel = p.getByTestId("side-panel");
  assert.equal(await panel.getByRole("radio", { name: "GeoPackage" }).isChecked(), true);
  assert.equal(await panel.getByRole("radio", { name: "MBTiles" }).isDisabled(), true);
  assert.match(await panel.textContent(), /1 visible layer becomes a table each, in WGS 84, whole\. What Ketlo imports as a dataset\./);
  assert.equal(await panel.locator("#clip-gpkg-out").getAttribute("placeholder"), "Choose where to save…");

  const out = join(h.work, "trees-clip.gpkg");
  await h.route("POST", "/__test/dialog", [out]);
  await panel.getByRole("button", { name: "Browse" }).click();
  await p.waitForFunction((o) => document.querySelector("#clip-gpkg-out").value === o, out);
  await panel.getByRole("button", { name: "Export GeoPackage" }).click();
  await panel.getByText("GeoPackage ready").waitFor({ timeout: 60000 });
  const fold = panel.getByRole("button", { name: /^1 table, [\d.]+ (B|KB|MB)/ });
  await fold.click();
  assert.equal(await fold.getAttribute("aria-expanded"), "true");
  const listed = (await panel.locator(".clip__tables li").allTextContents())[0];
  const [table, count] = listed.split(" · ");
  assert.equal(count, "3 features");
  assert.match(execFileSync("ogrinfo", ["-so", out, table]).toString(), /Feature Count: 3/);
  await shot(p, "clip-gpkg-done-900x600.png");
  await p.context().close();
});
