// Point symbols in a real browser against the real back end: a glyph picked
// by name in the style editor reaches the map as an image and a symbol
// layer; a class glyph shows in the theme legend.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { shot, useHarness } from "./harness.js";

const h = useHarness({ name: "symbols" });

async function openTrees(p) {
  const geojson = join(h.work, "trees.geojson");
  const kinds = ["oak", "oak", "pine", "birch", "oak", "pine"];
  writeFileSync(geojson, JSON.stringify({
    type: "FeatureCollection",
    features: kinds.map((kind, i) => ({
      type: "Feature", properties: { kind }, geometry: { type: "Point", coordinates: [11.25 + 0.003 * i, 47.99 + 0.002 * (i % 3)] },
    })),
  }));
  const project = join(h.work, "trees.qvrd");
  writeFileSync(project, JSON.stringify({
    format: "ostramere-project", version: 1, map: { center: [11.258, 47.992], zoom: 14 },
    vectors: [{ path: geojson, layers: [{ table: "trees", visible: true, style: {
      color: "#2f7d5a", fill: null, width: 0.5, radius: 4, theme: null, label: null, symbol: null } }] }],
  }));
  await h.route("POST", "/__test/dialog", [[project]]);
  await p.getByRole("button", { name: "Open", exact: true }).click();
  await p.getByRole("button", { name: "Style of trees" }).waitFor({ timeout: 30000 });
}

const layerId = (p, suffix) => p.evaluate((s) => window.__ostramereTestHost.map.getStyle().layers.map((l) => l.id).find((i) => i.startsWith("vec:") && i.endsWith(s)), suffix);

// Resolves once the symbol layer draws at least `n` features with the named image.
async function waitForGlyphs(p, image, n) {
  await p.waitForFunction(([img, count]) => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.map((l) => l.id).find((i) => i.startsWith("vec:") && i.endsWith("-symbol"));
    return id && m.hasImage(img) && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: [id] }).length >= count;
  }, [image, n], { timeout: 30000 });
}

test("at 900×600 a glyph found by name in the editor replaces the circles on the map", async () => {
  const p = await h.openPage(900, 600);
  await openTrees(p);
  await p.getByRole("button", { name: "Style of trees" }).click();
  const dialog = p.getByRole("dialog", { name: "Style of trees" });
  const picker = dialog.getByRole("group", { name: "Point symbol" });
  await dialog.getByLabel("Glyph font").selectOption("fa-solid");
  await dialog.getByLabel("Search glyphs by name").fill("zzzz");
  await dialog.getByText("No glyph matches.").waitFor({ timeout: 10000 });
  await dialog.getByLabel("Search glyphs by name").fill("tree");
  await dialog.getByRole("button", { name: "tree", exact: true }).click();
  await dialog.getByText("Font Awesome Free, solid · font under the SIL Open Font License 1.1, icons under CC BY 4.0").waitFor();
  await shot(p, "symbols-picker-900x600.png");
  assert.equal(await picker.count(), 1);
  await dialog.getByRole("button", { name: "Apply single style" }).click();
  await dialog.waitFor({ state: "detached" });

  await waitForGlyphs(p, "glyph:fa-solid:f1bb:20:#2f7d5a", 6);
  const circle = await layerId(p, "-circle");
  assert.deepEqual(await p.evaluate((id) => {
    const m = window.__ostramereTestHost.map;
    return [m.getPaintProperty(id, "circle-radius"), m.getLayoutProperty(id.replace(/-circle$/, "-symbol"), "icon-image")];
  }, circle), [0, "glyph:fa-solid:f1bb:20:#2f7d5a"]);
  // The layer row's swatch is the glyph now.
  assert.equal(await p.locator('[data-key^="vec:"] .layers__swatch.is-glyph').count(), 1);
  await shot(p, "symbols-map-900x600.png");
  assert.equal(await p.getByTestId("status-line").locator(".status__error").count(), 0);
  await p.context().close();
});

test("a class of a theme takes its own glyph from another font; the legend draws it", async () => {
  const p = await h.openPage(1400, 900);
  await openTrees(p);
  await p.getByRole("button", { name: "Style of trees" }).click();
  const dialog = p.getByRole("dialog", { name: "Style of trees" });
  await dialog.getByRole("tab", { name: "Thematic style" }).click();
  await dialog.getByRole("combobox", { name: "Field" }).selectOption("kind");
  await dialog.getByText("Classes · 3").waitFor({ timeout: 10000 });
  // Every class shows the layer's symbol (none: a dot) until it gets its own.
  const oak = dialog.getByRole("button", { name: 'Glyph of "oak"' });
  assert.equal(await oak.getAttribute("title"), "The layer's symbol · click to give this class its own");
  await oak.click();
  const picker = dialog.getByRole("group", { name: 'Glyph of "oak"' });
  await picker.getByRole("button", { name: "The layer's symbol" }).waitFor();
  await picker.getByLabel("Glyph font").selectOption("phosphor");
  await picker.getByLabel("Search glyphs by name").fill("tree-ever");
  await picker.getByRole("button", { name: "tree-evergreen", exact: true }).click();
  assert.equal(await oak.getAttribute("title"), "tree-evergreen · click to change");
  const oakColor = await dialog.getByLabel("Colour of oak").inputValue();
  await shot(p, "symbols-class-glyph-1400x900.png");
  await dialog.getByRole("button", { name: "Apply thematic style" }).click();
  await dialog.waitFor({ state: "detached" });

  const code = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    return m.listImages().find((n) => n.startsWith("glyph:phosphor:"))?.split(":")[2];
  });
  assert.match(code ?? "", /^[0-9a-f]{4,5}$/);
  // Oak has 3 of the 6 points; the others keep their circles.
  await waitForGlyphs(p, `glyph:phosphor:${code}:20:${oakColor}`, 3);
  const legend = p.locator(".layers__legend");
  await legend.getByText("kind: 3 classes").waitFor();
  assert.equal(await legend.locator(".layers__swatch.is-glyph").count(), 1);
  await shot(p, "symbols-legend-1400x900.png");
  assert.equal(await p.getByTestId("status-line").locator(".status__error").count(), 0);
  await p.context().close();
});
