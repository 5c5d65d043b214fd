// Online basemaps and downloads in a real browser against the real back end:
// a WMS read from its capabilities, a sample tile through the probe, the
// template checks, and datasets fetched by their address onto the map. The
// services are a Node server on 127.0.0.1 started here.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { PNG } from "./public-services.js";
import { shot, useHarness } from "./harness.js";
import { manyLayerWms, wmtsCapabilities } from "./service-fixtures.js";

let server;
let base;
const asked = [];
let dem = null;

function wms130(self) {
  return `<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
  <Service><Title>County maps</Title><AccessConstraints>none</AccessConstraints></Service>
  <Capability>
    <Request><GetMap><Format>image/png</Format><Format>image/jpeg</Format>
      <DCPType><HTTP><Get><OnlineResource xlink:href="${self}/map?"/></Get></HTTP></DCPType></GetMap></Request>
    <Layer><Title>Root</Title><CRS>EPSG:3857</CRS>
      <Layer><Name>roads</Name><Title>Roads</Title><CRS>EPSG:4326</CRS></Layer>
      <Layer><Name>html</Name><Title>Broken</Title><CRS>EPSG:4326</CRS></Layer>
    </Layer>
    <Layer><Name>old</Name><Title>Old map</Title><CRS>EPSG:4326</CRS></Layer>
  </Capability>
</WMS_Capabilities>`;
}

function serve(req, res) {
  const url = new URL(req.url, base);
  asked.push(req.url);
  if (url.pathname === "/wms") {
    res.writeHead(200, { "Content-Type": "application/xml" });
    return res.end(wms130(base));
  }
  if (url.pathname === "/wmts") {
    res.writeHead(200, { "Content-Type": "application/xml" });
    return res.end(wmtsCapabilities(base));
  }
  if (url.pathname === "/big-wms") {
    res.writeHead(200, { "Content-Type": "application/xml" });
    return res.end(manyLayerWms(base));
  }
  if (url.pathname.startsWith("/t/")) {
    res.writeHead(200, { "Content-Type": "image/png" });
    return res.end(PNG);
  }
  if (url.pathname === "/map") {
    if (url.searchParams.get("LAYERS") === "html" || url.searchParams.get("layers") === "html") {
      res.writeHead(200, { "Content-Type": "text/html" });
      return res.end("<html>no</html>");
    }
    res.writeHead(200, { "Content-Type": "image/png" });
    return res.end(PNG);
  }
  if (url.pathname === "/exc") {
    res.writeHead(200, { "Content-Type": "application/xml" });
    return res.end("<ServiceExceptionReport><ServiceException>Layer unknown</ServiceException></ServiceExceptionReport>");
  }
  if (url.pathname === "/notxml") {
    res.writeHead(200, { "Content-Type": "text/plain" });
    return res.end("this is not xml <");
  }
  if (url.pathname === "/d/dem.tif" || url.pathname === "/d/slow.tif") {
    // The slow one sends no length and takes its time, so the progress can be seen.
    if (url.pathname === "/d/dem.tif") {
      res.writeHead(200, { "Content-Type": "image/tiff", "Content-Length": dem.length });
      return res.end(dem);
    }
    res.writeHead(200, { "Content-Type": "image/tiff" });
    const parts = 6;
    const size = Math.ceil(dem.length / parts);
    let i = 0;
    const next = () => {
      if (i >= parts) return res.end();
      res.write(dem.subarray(i * size, (i + 1) * size));
      i++;
      setTimeout(next, 400);
    };
    return next();
  }
  res.writeHead(404, { "Content-Type": "text/plain" });
  res.end("not here");
}

const h = useHarness({
  name: "online",
  // Template tiles of a public https host are answered here, once as a picture, once as a page.
  prepare: (context) =>
    context.route("https://tiles.example.test/**", (route) =>
      route.request().url().includes("/html/")
        ? route.fulfill({ status: 200, contentType: "text/html", body: "<p>no</p>" })
        : route.fulfill({ status: 200, contentType: "image/png", body: PNG }),
    ),
  routed: (u) => u.hostname === "tiles.example.test",
}, async () => {
  await h.route("POST", "/__test/raster", { path: join(h.work, "dem.tif") });
  dem = readFileSync(join(h.work, "dem.tif"));
  server = createServer(serve);
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
});

after(async () => {
  server?.close();
  assert.deepEqual(h.outside, []);
});

async function openOnlineDialog(p) {
  await p.getByRole("button", { name: "Add an online basemap" }).click();
  const d = p.getByRole("dialog", { name: "Add an online layer" });
  await d.waitFor();
  return d;
}

test("online layer: the template checks, a routed https tile, a WMS from its capabilities through the probe and then as a basemap", async () => {
  const p = await h.openPage(900, 600);
  let d = await openOnlineDialog(p);
  const cases = [
    [{ template: "http://x/{z}/{x}/{y}.png" }, "The template must start with https://."],
    [{ template: "https://x/{z}/{x}.png" }, "The template must contain {y}."],
    [{ template: "https://{s}.x/{z}/{x}/{y}.png" }, "The template uses {s}: list the subdomains."],
    [{ template: "https://x/{z}/{x}/{y}.png", min: "12", max: "5" }, "Min zoom must not exceed max zoom."],
    [{ template: "https://x/{z}/{x}/{y}.png", name: " " }, "Give the basemap a name."],
  ];
  for (const [c, message] of cases) {
    await d.getByRole("textbox", { name: "Tile URL template" }).fill(c.template);
    await d.getByRole("textbox", { name: "Name" }).fill(c.name ?? "Ortho");
    await d.getByRole("combobox", { name: "Min zoom" }).selectOption(c.min ?? "0");
    await d.getByRole("combobox", { name: "Max zoom" }).selectOption(c.max ?? "19");
    await d.getByRole("button", { name: "Save" }).click();
    assert.equal(await d.getByRole("alert").textContent(), message);
  }
  // A sample tile of a template on a routed https host.
  await d.getByRole("textbox", { name: "Name" }).fill("Ortho");
  await d.getByRole("textbox", { name: "Tile URL template" }).fill("https://tiles.example.test/png/{z}/{x}/{y}.png");
  await d.getByRole("button", { name: "Test" }).click();
  await d.getByTestId("test-line").getByText("Sample tile received (image/png).").waitFor({ timeout: 5000 }).catch(async (e) => {
    console.error("DIALOG:", await d.textContent());
    throw e;
  });
  await d.getByRole("textbox", { name: "Tile URL template" }).fill("https://tiles.example.test/html/{z}/{x}/{y}.png");
  await d.getByRole("button", { name: "Test" }).click();
  await d.getByTestId("test-line").getByText("The service answered with text/html, not an image.").waitFor();
  await d.getByRole("button", { name: "Cancel" }).click();

  // A WMS service: the capabilities address, the layers a Web Mercator map can show.
  d = await openOnlineDialog(p);
  await d.getByRole("combobox", { name: "Source" }).selectOption("wmts");
  await d.getByRole("textbox", { name: "Service address" }).fill(`${base}/exc`);
  await d.getByRole("button", { name: "Fetch layers" }).click();
  await d.getByRole("alert").getByText("The service answered with an exception: Layer unknown").waitFor();
  await d.getByRole("textbox", { name: "Service address" }).fill(`${base}/notxml`);
  await d.getByRole("button", { name: "Fetch layers" }).click();
  await d.getByRole("alert").getByText("The answer is not XML.").waitFor();

  // A WMS document fetched as "WMTS service" switches the source back.
  await d.getByRole("textbox", { name: "Service address" }).fill(`${base}/wms?`);
  await d.getByRole("button", { name: "Fetch layers" }).click();
  await d.getByText("Layer · County maps").waitFor();
  assert.equal(await d.getByRole("combobox", { name: "Source" }).inputValue(), "wms");
  asked.length = 0;
  await d.getByRole("textbox", { name: "Service address" }).fill(`${base}/wms?`);
  await d.getByRole("button", { name: "Fetch layers" }).click();
  await d.getByText("Layer · County maps").waitFor();
  assert.ok(asked.includes("/wms?SERVICE=WMS&REQUEST=GetCapabilities"), asked.join(" "));
  const old = d.getByRole("option", { name: "Old map (old) — not in EPSG:3857" });
  assert.ok(await old.isDisabled());
  assert.equal(await d.getByRole("textbox", { name: "Name" }).inputValue(), "Roads");
  await d.getByRole("button", { name: "Test" }).click();
  await d.getByTestId("test-line").getByText("Sample tile received (image/png).").waitFor({ timeout: 15000 });
  await shot(p, "online-wms-900x600.png");
  await d.getByRole("combobox", { name: "Layer" }).selectOption("html");
  await d.getByRole("button", { name: "Test" }).click();
  await d.getByTestId("test-line").getByText(/^The service answered 502 /).waitFor({ timeout: 15000 });
  await d.getByRole("combobox", { name: "Layer" }).selectOption("roads");
  await d.getByRole("textbox", { name: "Name" }).fill("County roads");
  await d.getByRole("button", { name: "Save" }).click();
  await d.waitFor({ state: "detached" });
  await p.getByTestId("status-line").getByText("Basemap: County roads").waitFor();

  // The saved basemap's tiles come through "/web"; the probe is gone.
  const id = await p.evaluate(() => JSON.parse(localStorage.getItem("ostramere.basemaps"))[0].id);
  const answers = await p.evaluate(async (id) => {
    const tile = (name) => {
      const src = window.__ostramereTestHost.map.getSource("basemap").tiles[0].replace(`/web/${id}/`, `/web/${name}/`);
      return fetch(src.replace("{z}", "3").replace("{x}", "4").replace("{y}", "4")).then(async (r) => [r.status, await r.text().catch(() => "")]);
    };
    return { saved: (await tile(id))[0], probe: await tile(`probe-${id}`) };
  }, id);
  assert.equal(answers.saved, 200);
  assert.equal(answers.probe[0], 404);
  assert.match(answers.probe[1], /web layer not registered/);
  await p.context().close();
});

async function openDownload(p) {
  await p.getByRole("menuitem", { name: "Add", exact: true }).click();
  await p.getByRole("menuitem", { name: /From the internet/ }).click();
  const d = p.getByRole("dialog", { name: "Add from the internet" });
  await d.waitFor();
  return d;
}

test("add from the internet: a raster by its address with progress, one without a length, and a 404 that keeps the address", async () => {
  const p = await h.openPage(1400, 900);
  const sent = [];
  p.on("request", (r) => {
    if (r.url().includes("download_dataset")) sent.push(JSON.parse(r.postData() ?? "{}"));
  });
  let d = await openDownload(p);
  // Focus starts in the address; the kind follows the address.
  assert.equal(await p.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Address");
  await p.keyboard.type(`${base}/d/dem.tif?token=x`);
  assert.equal(await d.getByRole("button", { name: "Raster" }).getAttribute("aria-pressed"), "true");
  await d.getByTestId("kept-under").getByText(/ \(default\)$/).waitFor();
  await p.keyboard.press("Enter");
  await d.waitFor({ state: "detached", timeout: 20000 }).catch(async (e) => {
    console.error("DIALOG:", await d.textContent());
    throw e;
  });
  assert.equal(sent[0].root, null);
  assert.equal(sent[0].kind, "raster");
  await p.getByTestId("side-panel").getByRole("region", { name: "Rasters" }).getByText(/dem/).first().waitFor({ timeout: 20000 });

  // No length: the size without a percentage; Escape does nothing while it runs.
  d = await openDownload(p);
  await p.keyboard.type(`${base}/d/slow.tif`);
  await p.keyboard.press("Enter");
  const line = d.getByTestId("download-progress");
  await line.getByText(/\d+(\.\d)? (B|KB|MB)$/).waitFor({ timeout: 10000 });
  assert.doesNotMatch(await line.textContent(), /%/);
  await p.keyboard.press("Escape");
  assert.ok(await d.isVisible());
  assert.ok(await d.getByRole("button", { name: "Downloading…" }).isDisabled());
  await shot(p, "online-download-1400x900.png");
  await d.waitFor({ state: "detached", timeout: 20000 }).catch(async (e) => {
    console.error("DIALOG2:", await d.textContent());
    throw e;
  });

  // A 404: the back end's text, the address kept, nothing added.
  d = await openDownload(p);
  await p.keyboard.type(`${base}/d/missing.zip`);
  await p.keyboard.press("Enter");
  await d.getByRole("alert").waitFor({ timeout: 10000 });
  assert.match(await d.getByRole("alert").textContent(), /404/);
  assert.equal(await d.getByRole("textbox", { name: "Address" }).inputValue(), `${base}/d/missing.zip`);
  await p.keyboard.press("Escape");
  await d.waitFor({ state: "detached" });
  await p.context().close();
});

test("WMTS: the URN set is used, an EPSG:4326-only layer cannot be saved, a style holding / reaches the server encoded; 5,000 WMS layers reach a ready picker", async () => {
  const p = await h.openPage(900, 600);
  let d = await openOnlineDialog(p);
  await d.getByRole("combobox", { name: "Source" }).selectOption("wmts");
  asked.length = 0;
  await d.getByRole("textbox", { name: "Service address" }).fill(`${base}/wmts`);
  await d.getByRole("button", { name: "Fetch layers" }).click();
  await d.getByText("Layer · Tiles").waitFor({ timeout: 10000 });
  assert.ok(asked.includes("/wmts?SERVICE=WMTS&REQUEST=GetCapabilities&VERSION=1.0.0"), asked.join(" "));
  const layer = d.getByRole("combobox", { name: "Layer" });
  await layer.selectOption("geo");
  await d.getByRole("button", { name: "Save" }).click();
  assert.equal(await d.getByRole("alert").textContent(), '"Geo" has no Web Mercator tile matrix set (GoogleMapsCompatible or EPSG:3857).');
  await layer.selectOption("ortho");
  asked.length = 0;
  await d.getByRole("button", { name: "Test" }).click();
  await d.getByTestId("test-line").getByText("Sample tile received (image/png).").waitFor({ timeout: 15000 });
  // The style "a/b?c" and the set stay one path segment each; zoom 3, column and row 4.
  assert.deepEqual(asked.filter((u) => u.startsWith("/t/")), ["/t/a%2Fb%3Fc/urnset/3/4/4.png"]);
  await shot(p, "online-wmts-900x600.png");
  await d.getByRole("button", { name: "Save" }).click();
  await d.waitFor({ state: "detached" });
  await p.getByTestId("status-line").getByText("Basemap: Ortho").waitFor();

  // A capabilities document of 5,000 layers: every layer listed, the first one chosen and named.
  d = await openOnlineDialog(p);
  await d.getByRole("combobox", { name: "Source" }).selectOption("wms");
  await d.getByRole("textbox", { name: "Service address" }).fill(`${base}/big-wms?`);
  await d.getByRole("button", { name: "Fetch layers" }).click();
  await d.getByText("Layer · National sheets").waitFor({ timeout: 30000 });
  assert.equal(await layer.locator("option").count(), 5000);
  assert.equal(await layer.inputValue(), "layer_1");
  assert.equal(await d.getByRole("textbox", { name: "Name" }).inputValue(), "Layer 1");
  await layer.selectOption("layer_5000");
  assert.equal(await d.getByRole("textbox", { name: "Name" }).inputValue(), "Layer 5000");
  await shot(p, "online-5000-layers-900x600.png");
  await d.getByRole("button", { name: "Cancel" }).click();
  await p.context().close();
});

/** Waits a moment for the first `n` entries of `read()` to be `expected`, then compares them. */
async function settled(read, n, expected, message) {
  let got;
  for (let i = 0; i < 50; i++) {
    got = (await read()).slice(0, n);
    if (JSON.stringify(got) === JSON.stringify(expected)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(got, expected, message);
}

/** Fits the map to the top raster and waits for its tiles, for a screenshot that shows the order. */
async function showRasters(p) {
  await p.getByRole("button", { name: "Zoom to raster" }).first().click();
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    return !m.isMoving() && m.loaded();
  }, null, { timeout: 30000 });
}

test("a saved WMS basemap lies under two opened rasters; marked Above the data it lies over every raster and under the vectors", async () => {
  const p = await h.openPage(1600, 1000);
  const rasters = ["ortho-a", "ortho-b", "ortho-c"].map((n) => join(h.work, `${n}.tif`));
  for (const path of rasters) await h.route("POST", "/__test/raster", { path });
  const wells = join(h.work, "wells.geojson");
  writeFileSync(wells, JSON.stringify({ type: "FeatureCollection", features: [
    { type: "Feature", properties: {}, geometry: { type: "Point", coordinates: [10, 50] } },
  ] }));
  const status = p.getByTestId("status-line");
  await h.route("POST", "/__test/dialog", [rasters.slice(0, 2)]);
  await p.getByRole("button", { name: "Raster", exact: true }).click();
  await status.getByText("Rasters: 2 (2 shown)").waitFor({ timeout: 30000 });
  await h.route("POST", "/__test/dialog", [wells]);
  await p.getByRole("button", { name: "Vector", exact: true }).click();
  await status.getByText("Vector layers: 1 (1 shown)").waitFor({ timeout: 30000 });

  // The map's layers from the background up, each user raster as "raster", each vector-file layer as "vector".
  const stack = () => p.evaluate(() => window.__ostramereTestHost.map.getStyle().layers.map((l) => l.id)
    .map((id) => (id.startsWith("raster:") ? "raster" : id.startsWith("vec:") ? "vector" : id))
    .filter((id, i, all) => !(id === "vector" && all[i - 1] === "vector")));
  const cases = [
    [false, ["bg", "basemap-raster", "raster", "raster", "slot-rasters", "vector", "slot-vectors"]],
    [true, ["bg", "raster", "raster", "basemap-raster", "slot-rasters", "vector", "slot-vectors"]],
  ];
  for (const [above, expected] of cases) {
    await p.getByRole("button", { name: above ? "Edit" : "Add an online basemap" }).click();
    const d = p.getByRole("dialog", { name: above ? "Edit online layer" : "Add an online layer" });
    await d.waitFor();
    const box = d.getByRole("checkbox", { name: /^Above the data/ });
    if (above) {
      await box.check();
    } else {
      assert.equal(await box.isChecked(), false, "a new basemap starts under the data");
      await d.getByRole("combobox", { name: "Source" }).selectOption("wms");
      await d.getByRole("textbox", { name: "Service address" }).fill(`${base}/wms?`);
      await d.getByRole("button", { name: "Fetch layers" }).click();
      await d.getByText("Layer · County maps").waitFor();
    }
    await d.getByRole("button", { name: "Save" }).click();
    await d.waitFor({ state: "detached" });
    await settled(stack, 7, expected, above ? "above the data" : "under the data");
    await showRasters(p);
    await shot(p, `online-basemap-${above ? "above" : "under"}-1600x1000.png`);
  }
  // A raster opened afterwards still lies under a basemap above the data.
  await h.route("POST", "/__test/dialog", [[rasters[2]]]);
  await p.getByRole("button", { name: "Raster", exact: true }).click();
  await status.getByText("Rasters: 3 (3 shown)").waitFor({ timeout: 30000 });
  await settled(stack, 6, ["bg", "raster", "raster", "raster", "basemap-raster", "slot-rasters"], "a raster added later");
  await p.setViewportSize({ width: 900, height: 600 });
  await showRasters(p);
  await shot(p, "online-basemap-above-900x600.png");
  await p.context().close();
});
