// The clip overlay on the map in a real browser against the test host: the
// polygon file drawn on the map, polygons picked by clicking them, the veil
// over what the clip drops, and a GeoTIFF export cut to the one picked
// polygon, read back with gdalinfo.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { canvasLonLat, canvasPoint, mapPoint, shot, useHarness } from "./harness.js";

const h = useHarness({ name: "clipmap" });

const status = (p) => p.getByTestId("clip-status").textContent();
const waitStatus = (p, text) => p.waitForFunction((t) => document.querySelector("[data-testid=clip-status]")?.textContent === t, text);
const settled = (p) => p.waitForFunction(() => {
  const m = window.__ostramereTestHost.map;
  return !m.isMoving() && m.loaded();
});

/** Which overlay layers have rendered features at a map position. */
function overlayAt(p, lonLat) {
  return p.evaluate((ll) => {
    const m = window.__ostramereTestHost.map;
    const layers = ["clip-veil-fill", "clip-polygons-fill"].filter((id) => m.getLayer(id));
    const hits = m.queryRenderedFeatures(m.project(ll), { layers });
    return [...new Set(hits.map((f) => f.layer.id))].sort();
  }, lonLat);
}

const pickedIds = (p) => p.evaluate(() => {
  const m = window.__ostramereTestHost.map;
  const data = m.getStyle().sources["clip-polygons"].data;
  return data.features.map((f) => f.properties.id).filter((id) => m.getFeatureState({ source: "clip-polygons", id }).selected);
});

/** Opens a raster and writes five squares and two lines over the middle of the view. */
async function rasterAndPolygons(p, name) {
  const raster = join(h.work, `${name}.tif`);
  await h.route("POST", "/__test/raster", { path: raster });
  await h.openRaster(p, raster);
  await p.waitForFunction(() => { const m = window.__ostramereTestHost.map; return m.getZoom() > 10 && !m.isMoving(); });
  const ll = (fx, fy) => canvasLonLat(p, fx, fy);
  const squares = [];
  const features = [];
  for (let i = 0; i < 5; i++) {
    const [w, n] = await ll(0.3 + i * 0.08, 0.45);
    const [e, s] = await ll(0.35 + i * 0.08, 0.55);
    squares.push({ w, s, e, n, centre: [(w + e) / 2, (s + n) / 2] });
    // Alternate windings: the veil must cut a hole for either.
    const ring = [[w, s], [e, s], [e, n], [w, n], [w, s]];
    features.push({ type: "Feature", properties: { id: `parcel-${9 - i}` },
      geometry: { type: "Polygon", coordinates: [i % 2 ? ring.reverse() : ring] } });
  }
  for (let i = 0; i < 2; i++) {
    features.push({ type: "Feature", properties: {}, geometry: { type: "LineString", coordinates: [await ll(0.3, 0.4 + i * 0.1), await ll(0.7, 0.4 + i * 0.1)] } });
  }
  const file = join(h.work, `${name}.geojson`);
  writeFileSync(file, JSON.stringify({ type: "FeatureCollection", features }));
  return { raster, file, squares };
}

async function clickAt(p, lonLat) {
  const at = await mapPoint(p, lonLat);
  await p.mouse.click(at.x, at.y);
}

test("a polygon picked on the map clips the GeoTIFF export to it; the rest is veiled", async () => {
  const p = await h.openPage(900, 600);
  const { file, squares } = await rasterAndPolygons(p, "ortho");

  await p.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  const panel = p.getByTestId("side-panel");
  await h.route("POST", "/__test/dialog", [[file]]);
  await panel.getByRole("button", { name: "Pick a polygon file" }).click();
  await panel.getByText(/^5 polygons, 2 other features skipped · .+/).waitFor();
  await settled(p);
  assert.equal(await status(p), "Clip: 5 of 5 from ortho.geojson. The dimmed area is dropped.");
  // Nothing picked: all five clip, so every square is a hole in the veil and the space between them is veiled.
  for (const s of squares) assert.deepEqual(await overlayAt(p, s.centre), ["clip-polygons-fill"]);
  const between = [(squares[0].e + squares[1].w) / 2, squares[0].centre[1]];
  assert.deepEqual(await overlayAt(p, between), ["clip-veil-fill"]);

  // A click picks the third square: only it stays clear, the others are veiled and unmarked.
  await clickAt(p, squares[2].centre);
  await waitStatus(p, "Clip: 1 of 5 from ortho.geojson. The dimmed area is dropped.");
  assert.match(await panel.textContent(), /Click a polygon on the map to pick it\. 1 picked\./);
  assert.deepEqual(await pickedIds(p), [2]);
  await settled(p);
  assert.deepEqual(await overlayAt(p, squares[2].centre), ["clip-polygons-fill"]);
  assert.deepEqual(await overlayAt(p, squares[3].centre), ["clip-polygons-fill", "clip-veil-fill"]);
  await shot(p, "clipmap-picked-900x600.png");

  // A second click drops it again; the links and the map stay in step.
  await clickAt(p, squares[2].centre);
  await waitStatus(p, "Clip: 5 of 5 from ortho.geojson. The dimmed area is dropped.");
  assert.match(await panel.textContent(), /None picked: all of them clip\./);
  assert.deepEqual(await pickedIds(p), []);
  await panel.getByRole("button", { name: "All", exact: true }).click();
  await waitStatus(p, "Clip: 5 of 5 from ortho.geojson. The dimmed area is dropped.");
  assert.deepEqual(await pickedIds(p), [0, 1, 2, 3, 4]);
  await clickAt(p, squares[0].centre);
  await waitStatus(p, "Clip: 4 of 5 from ortho.geojson. The dimmed area is dropped.");
  await panel.getByRole("button", { name: "None", exact: true }).click();
  await waitStatus(p, "Clip: 5 of 5 from ortho.geojson. The dimmed area is dropped.");
  assert.deepEqual(await pickedIds(p), []);

  // With a drawing tool on, a click on a polygon picks nothing.
  await panel.getByRole("button", { name: "Edit: drag a shape, a vertex or a midpoint" }).click();
  await clickAt(p, squares[1].centre);
  await panel.getByRole("button", { name: "Edit: drag a shape, a vertex or a midpoint" }).click();
  assert.deepEqual(await pickedIds(p), []);

  await clickAt(p, squares[2].centre);
  await waitStatus(p, "Clip: 1 of 5 from ortho.geojson. The dimmed area is dropped.");

  await panel.getByRole("radio", { name: "GeoTIFF" }).check();
  const out = join(h.work, "one-square.tif");
  await h.route("POST", "/__test/dialog", [out]);
  await panel.getByRole("button", { name: "Browse" }).click();
  await p.waitForFunction((o) => document.querySelector("#clip-cog-out").value === o, out);
  await panel.getByRole("button", { name: "Clip and export GeoTIFF" }).click();
  await panel.getByText("GeoTIFF ready").waitFor({ timeout: 120000 });
  await shot(p, "clipmap-exported-900x600.png");

  // The output covers the picked square and none of its neighbours.
  const extent = JSON.parse(execFileSync("gdalinfo", ["-json", out]).toString()).wgs84Extent.coordinates[0];
  const xs = extent.map((c) => c[0]);
  const ys = extent.map((c) => c[1]);
  const sq = squares[2];
  const slack = (sq.e - sq.w) * 0.05;
  assert.ok(Math.min(...xs) >= sq.w - slack && Math.max(...xs) <= sq.e + slack, `x ${Math.min(...xs)}..${Math.max(...xs)} within ${sq.w}..${sq.e}`);
  assert.ok(Math.min(...ys) >= sq.s - slack && Math.max(...ys) <= sq.n + slack, `y ${Math.min(...ys)}..${Math.max(...ys)} within ${sq.s}..${sq.n}`);
  assert.ok(Math.max(...xs) - Math.min(...xs) > (sq.e - sq.w) * 0.9, "the whole square is in the output");
  await p.context().close();
});

test("a drawn rectangle and a picked polygon clip together; the overlay stays when the panel closes", async () => {
  const p = await h.openPage(1600, 1000);
  const { file, squares } = await rasterAndPolygons(p, "ortho-big");
  await p.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  const panel = p.getByTestId("side-panel");
  await h.route("POST", "/__test/dialog", [[file]]);
  await panel.getByRole("button", { name: "Pick a polygon file" }).click();
  await panel.getByText(/^5 polygons/).waitFor();
  await settled(p);

  // A rectangle from the gap above the squares to the middle of the second: the file's polygons no longer clip until one is picked.
  const [s1, s3] = [squares[1], squares[3]];
  const h1 = s1.n - s1.s;
  const w1 = s1.e - s1.w;
  await panel.getByRole("button", { name: "Draw a rectangle" }).click();
  const a = await mapPoint(p, [(squares[0].e + s1.w) / 2, s1.n + h1 * 0.3]);
  const b = await mapPoint(p, s1.centre);
  await p.mouse.click(a.x, a.y);
  await p.mouse.move(b.x, b.y, { steps: 5 });
  await p.mouse.click(b.x, b.y);
  await waitStatus(p, "Clip: 1 drawn shape. The dimmed area is dropped.");
  await panel.getByRole("button", { name: "Draw a rectangle" }).click();
  await settled(p);
  const inRectangleOnly = [(squares[0].e + s1.w) / 2 + w1 * 0.1, s1.n + h1 * 0.1];
  const inBoth = [s1.w + w1 * 0.25, s1.n - h1 * 0.25];
  const inSquareOnly = [s1.e - w1 * 0.25, s1.s + h1 * 0.25];
  assert.deepEqual(await overlayAt(p, inRectangleOnly), []);
  assert.deepEqual(await overlayAt(p, inSquareOnly), ["clip-polygons-fill", "clip-veil-fill"]);
  assert.deepEqual(await overlayAt(p, s3.centre), ["clip-polygons-fill", "clip-veil-fill"]);

  // Picking the fourth square and then the second, which the rectangle overlaps: both join the clip, nothing in them is veiled.
  await clickAt(p, s3.centre);
  await waitStatus(p, "Clip: 1 drawn shape + 1 of 5 from ortho-big.geojson. The dimmed area is dropped.");
  await clickAt(p, inSquareOnly);
  await waitStatus(p, "Clip: 1 drawn shape + 2 of 5 from ortho-big.geojson. The dimmed area is dropped.");
  await settled(p);
  for (const at of [s3.centre, inBoth, inSquareOnly]) assert.deepEqual(await overlayAt(p, at), ["clip-polygons-fill"]);
  assert.deepEqual(await overlayAt(p, inRectangleOnly), []);
  assert.deepEqual(await overlayAt(p, squares[2].centre), ["clip-polygons-fill", "clip-veil-fill"]);
  await shot(p, "clipmap-drawn-and-picked-1600x1000.png");

  // The panel closed: the shapes, the picks and the veil stay on the map.
  await p.getByRole("button", { name: "Hide the panel" }).click();
  await panel.waitFor({ state: "detached" });
  await settled(p);
  assert.deepEqual(await overlayAt(p, s3.centre), ["clip-polygons-fill"]);
  assert.deepEqual(await overlayAt(p, squares[2].centre), ["clip-polygons-fill", "clip-veil-fill"]);
  assert.deepEqual(await pickedIds(p), [1, 3]);
  await shot(p, "clipmap-panel-closed-1600x1000.png");

  // Removing the file and every drawn shape leaves no veil.
  await p.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  await panel.getByRole("button", { name: "Remove the file's polygons" }).click();
  await waitStatus(p, "Clip: 1 drawn shape. The dimmed area is dropped.");
  await panel.getByRole("button", { name: "Clear every drawn shape" }).click();
  await waitStatus(p, "No clip shape: the export takes whole layers.");
  await settled(p);
  const centre = await canvasPoint(p, 0.5, 0.5);
  const veiled = await p.evaluate(([x, y]) => {
    const m = window.__ostramereTestHost.map;
    const box = m.getCanvas().getBoundingClientRect();
    return m.queryRenderedFeatures([x - box.left, y - box.top], { layers: ["clip-veil-fill", "clip-polygons-fill"] }).length;
  }, [centre.x, centre.y]);
  assert.equal(veiled, 0);
  await p.context().close();
});
